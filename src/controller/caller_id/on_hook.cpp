// When to listen for caller ID while the line is idle, and with which receiver.
#include "controller/call/call.h"
#include "controller/call/line.h"
#include "controller/caller_id/state.h"
#include "signal/tones/classifiers.h"

#include <utility>

namespace {

// Windows, in ms.
constexpr int32_t AFTER_RING_MS = 1500;
constexpr int32_t AFTER_ALERT_MS = 1000;
constexpr int32_t MESSAGE_MS = 4000;
constexpr int32_t POSSIBLE_SEIZURE_MS = 250;
constexpr int32_t NEXT_DIGIT_MS = 1800;
constexpr int32_t AFTER_LAST_DIGIT_MS = 200;

/// Both the short rings of Japan and their pauses.
constexpr int32_t MIN_SHORT_RING_MS = 400;
constexpr int32_t MAX_SHORT_RING_MS = 650;
constexpr int SHORT_RINGS = 3;
constexpr int32_t NTT_RELAY = 3;

/// Anything shorter is a pulse that announces caller ID; anything longer than the second ends DTMF caller ID.
constexpr int32_t MIN_RING_MS = 300;
constexpr int32_t FULL_RING_MS = 500;
constexpr int16_t WATCH_CLIP_LEVEL = 20000;
constexpr char LAST_DIGIT = 'C';

bool Wanted(CidMode mode)
{
    return setting::CALLER_ID.IsOn() && CidCurrentMode() == mode;
}

bool WatchesForAlerts()
{
    return Wanted(CidMode::AFTER_ALERT) || Wanted(CidMode::ALWAYS_WATCHING);
}

/// With the circuit open, some interfaces leave it to the core to notice ringing.
void CidCircuitOn(bool detectRinging)
{
    Dispatch(Message::SET_CALLER_ID_CIRCUIT, detectRinging);
    CtlReport(Status::CALLER_ID_CIRCUIT, 1);
    CallerId().cidCircuitOn = true;
}

void CidCircuitOff()
{
    Dispatch(Message::SET_CALLER_ID_CIRCUIT, false);
    CtlReport(Status::CALLER_ID_CIRCUIT, 0);
    CallerId().cidCircuitOn = false;
}

void StartReceiver(Message receiver, int32_t windowMs)
{
    CtlStopServices();
    CallerId().cidWindowMs = windowMs;
    Dispatch(receiver);
}

void CidStartFsk(LineEvent reason)
{
    CtlReport(Status::LINE_EVENT, reason);
    StartReceiver(Message::START_CALLER_ID, AFTER_ALERT_MS);
}

void CidStartLineReversalWatch(int32_t windowMs)
{
    CidCircuitOn(true);
    CtlStopServices();
    CtlReport(Status::LINE_EVENT, LineEvent::DETECTOR_STARTED_AFTER_REVERSAL);
    CallerId().cidWindowMs = windowMs;
    Core().clipLevel = WATCH_CLIP_LEVEL;
    Dispatch(Message::START_CALL_PROGRESS, CpdMode::DTAS);
}

bool IsShortRing(int32_t ms)
{
    return ms >= MIN_SHORT_RING_MS && ms <= MAX_SHORT_RING_MS;
}

bool InterfaceReportsBursts()
{
    constexpr uint8_t REPORTING_REVISION = 1;
    return Core().lineSideRevision == REPORTING_REVISION || Core().lineInterfaceType == LINE_INTERFACE_HIGH_PASSED;
}

void StartNttWhenCalled(CallerIdState& cid)
{
    if (cid.cidCarCount < SHORT_RINGS || cid.cidNttActive)
        return;
    cid.cidBuffer.length = 0;
    cid.cidFormat = CidFormat::JAPANESE;
    CtlReport(Status::PULSE_RELAY, NTT_RELAY);
    CtlSetHookState(OFF_HOOK);
    cid.cidNttActive = true;
    cid.cidCarCount = 0;
    StartReceiver(Message::START_JAPAN_CALLER_ID, MESSAGE_MS);
}

void ReportDigits(const CallerIdState& cid)
{
    if (const CidMessage& digits = cid.cidBuffer; digits.length > 0)
        CtlReport(Status::CALLER_ID, CallerIdEvent::RAW_MESSAGE, digits.length, digits.bytes.data());
}

void OnDigit(CallerIdState& cid, char digit)
{
    CidMessage& digits = cid.cidBuffer;
    if (!std::exchange(cid.cidDtmfActive, true)) {
        digits.length = 0;
        cid.cidFormat = CidFormat::DTMF;
    }
    if (digit >= 'A' && digit <= 'D')
        ReportDigits(cid);
    cid.cidWindowMs = digit == LAST_DIGIT ? AFTER_LAST_DIGIT_MS : NEXT_DIGIT_MS;
    if (digit != LAST_DIGIT && digits.length < CID_MAX_LENGTH)
        digits.bytes[digits.length++] = digit;
}

void OnReception(CallerIdState& cid, const StatusRecord& record)
{
    const bool open = CidWindowOpen();
    switch (record.Get<CallerIdEvent>(1)) {
    case CallerIdEvent::FAILED:
    case CallerIdEvent::FINISHED: cid.cidWindowMs = TICK_MS; break;
    case CallerIdEvent::POSSIBLE_SEIZURE: cid.cidWindowMs += open ? POSSIBLE_SEIZURE_MS : 0; break;
    case CallerIdEvent::SEIZURE_RECEIVED:
    case CallerIdEvent::MARK_RECEIVED: cid.cidWindowMs = open ? MESSAGE_MS : 0; break;
    case CallerIdEvent::WHOLE_MESSAGE: CidStoreMessage(record); break;
    default: break;
    }
}

void CloseWindow(CallerIdState& cid)
{
    CtlStopServices();
    if (std::exchange(cid.cidNttActive, false)) {
        cid.cidCarCount = 0;
        CtlSetHookState(ON_HOOK);
    }
    if (Wanted(CidMode::AFTER_RING)) {
        CidCircuitOff();
    } else if (Wanted(CidMode::AFTER_ALERT)) {
        cid.cidDtmfActive = false;
        CidCircuitOff();
        CtlReport(Status::LINE_EVENT, LineEvent::MONITOR_OFF_FSK_TIMEOUT);
    } else if (Wanted(CidMode::ALWAYS_WATCHING)) {
        CtlReport(Status::LINE_EVENT, LineEvent::FSK_TIMEOUT);
        CidStartLineReversalWatch(0);
    }
}

} // namespace

void CidReset()
{
    CallerId() = {};
}

void CidHookChanged(bool onHook)
{
    if (onHook || !Core().onHook)
        return;
    CidCircuitOff();
    // A window that stayed open would be taken for a waiting call's once the modem is on line.
    CallerId().cidWindowMs = 0;
}

bool CidWindowOpen()
{
    return CallerId().cidWindowMs != 0;
}

bool CidWindowExpires()
{
    int32_t& window = CallerId().cidWindowMs;
    return window > 0 && (window = std::max(window - TICK_MS, 0)) == 0;
}

void CidOnRingStart(int32_t pauseMs)
{
    CallerIdState& cid = CallerId();
    if (Wanted(CidMode::JAPANESE)) {
        cid.cidCarCount += !cid.cidNttActive && IsShortRing(pauseMs);
        if (InterfaceReportsBursts())
            StartNttWhenCalled(cid);
    } else if (Wanted(CidMode::AFTER_ALERT)) {
        CidCircuitOn(true);
    }
}

void CidOnRingEnd(int32_t ringMs)
{
    CallerIdState& cid = CallerId();
    if (Wanted(CidMode::AFTER_RING) && CtlGetSReg(Reg::RING_COUNT) == 0) {
        CidCircuitOn(false);
        StartReceiver(Message::START_CALLER_ID, AFTER_RING_MS);
    } else if (Wanted(CidMode::JAPANESE)) {
        if (!IsShortRing(ringMs))
            cid.cidCarCount = 0;
        if (!InterfaceReportsBursts())
            StartNttWhenCalled(cid);
    } else if (WatchesForAlerts()) {
        if (ringMs > FULL_RING_MS && std::exchange(cid.cidDtmfActive, false)) {
            ReportDigits(cid);
            CtlReport(Status::CALLER_ID, CallerIdEvent::FINISHED, CallerIdError::RING_DETECTED);
        }
        CidStartFsk(ringMs >= MIN_RING_MS ? LineEvent::FSK_STARTED_AFTER_RING
                                          : LineEvent::FSK_STARTED_AFTER_RING_PULSE);
    }
}

void CidOnShortBurst()
{
    if (!Wanted(CidMode::AFTER_ALERT) || CidWindowOpen())
        return;
    CtlReport(Status::LINE_EVENT, LineEvent::MONITOR_RESET_AFTER_REVERSAL);
    CidStartLineReversalWatch(AFTER_ALERT_MS);
}

void CidIdleEvent(const StatusRecord& record)
{
    CallerIdState& cid = CallerId();
    if (record.code == Status::DTAS)
        cid.cidDtAsSeen = true;
    else if (record.code == Status::CALLER_ID && setting::CALLER_ID.IsOn())
        OnReception(cid, record);
    else if (record.code == Status::DTMF_DIGIT && record.Get(1) != 0 && WatchesForAlerts())
        OnDigit(cid, record.Get<char>(1));
}

void CidIdleTick()
{
    CallerIdState& cid = CallerId();
    if (cid.cidCircuitOn && !setting::CALLER_ID.IsOn()) {
        CtlStopServices();
        CidCircuitOff();
        cid.cidWindowMs = 0;
    }
    const bool missesReversals = Core().lineInterfaceType == LINE_INTERFACE_HIGH_PASSED;
    if (Core().onHook && !cid.cidCircuitOn &&
        (Wanted(CidMode::ALWAYS_WATCHING) || (Wanted(CidMode::AFTER_ALERT) && missesReversals)))
        CidStartLineReversalWatch(0);
    if (CidWindowExpires())
        CloseWindow(cid);
    if (std::exchange(cid.cidDtAsSeen, false) && WatchesForAlerts())
        CidStartFsk(LineEvent::FSK_STARTED_AFTER_DTAS);
}
