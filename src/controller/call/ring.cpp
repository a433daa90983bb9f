// Ring detection, with distinctive-ring patterns.
#include "controller/call/ring.h"

#include "controller/call/answer.h"
#include "controller/call/blacklist.h"
#include "controller/caller_id/caller_id.h"
#include "controller/dte/port.h"
#include "controller/voice/voice.h"

#include <utility>

namespace {

/// Further line interfaces, which differ only in what they tell of a ring.
constexpr uint8_t LINE_INTERFACE_RING_FILTERED = 4;
constexpr uint8_t LINE_INTERFACE_FALBURN = 7;
constexpr uint8_t LINE_INTERFACE_HDA_JARNELL = 8;

constexpr int32_t HOLD_OVER_MS = 80;
constexpr int32_t MAX_SHORT_BURST_MS = 179;
/// With +VDR, the shortest ring and the pause after which it is counted.
constexpr int32_t CADENCE_MIN_MS = 200;
constexpr int32_t VDR_UNIT_TICKS = 10;
constexpr char RING_CODE = 'R';

/// Japanese caller ID is announced by bursts that must not be reported as rings.
constexpr uint32_t JAPANESE_CALLER_ID = 1;
constexpr int32_t MIN_ALERT_MS = 350;
constexpr int32_t MAX_ALERT_MS = 650;

/// How long a ring must last to have begun and to have ended, and what that adds to the times measured.
struct Debounce {
    int32_t startMs;
    int32_t endMs;
    int32_t lengthErrorMs;
    int32_t pauseErrorMs;
};

Debounce LineDebounce()
{
    constexpr Debounce IN_SOFTWARE{180, 120, 200, 100};
    constexpr Debounce IN_HARDWARE{10, 10, 160, -80};
    return Core().lineInterfaceType == LINE_INTERFACE_HIGH_PASSED ? IN_HARDWARE : IN_SOFTWARE;
}

struct RingPattern {
    ResultCode result;
    int rings;
    RingBurst bursts[RING_HISTORY];
};

/// By the bits of S65.
constexpr RingPattern PATTERNS[] = {
    {ResultCode::RING_A, 1, {{4000, 2000}}},
    {ResultCode::RING_B, 2, {{4000, 800}, {400, 800}}},
    {ResultCode::RING_C, 3, {{4000, 200}, {400, 200}, {400, 800}}},
    {ResultCode::RING_D, 3, {{4000, 200}, {400, 800}, {400, 200}}},
};

bool Near(int32_t ms, int32_t nominal)
{
    return ms >= nominal - nominal / 4 && ms <= nominal + nominal / 4;
}

bool Matches(const RingState& ring, const RingPattern& pattern)
{
    const auto bursts = std::span(ring.history).last(pattern.rings);
    for (int index = 0; index < pattern.rings; ++index) {
        const bool firstOfCall = index == 0 && CtlGetSReg(Reg::RING_COUNT) == 0;
        if (!Near(bursts[index].length, pattern.bursts[index].length) ||
            !(firstOfCall || Near(bursts[index].pauseBefore, pattern.bursts[index].pauseBefore)))
            return false;
    }
    return true;
}

ResultCode MatchPattern(const RingState& ring, uint32_t enabled)
{
    for (int index = 0; index < Count(PATTERNS); ++index) {
        if ((enabled & Bit(index)) && Matches(ring, PATTERNS[index]))
            return enabled == Bit(index) ? ResultCode::RING : PATTERNS[index].result;
    }
    return ResultCode::NONE;
}

bool FrequencyValid(const RingState& ring)
{
    constexpr uint8_t CHECKING[] = {LINE_INTERFACE_LEVEL_MONITORED, LINE_INTERFACE_RING_FILTERED,
                                    LINE_INTERFACE_HIGH_PASSED};
    constexpr uint8_t TOO_SLOW_FOR_SHORT_RINGS[] = {LINE_INTERFACE_FALBURN, LINE_INTERFACE_HDA_JARNELL};
    constexpr int32_t SHORT_RING_MS = 650;
    const uint8_t type = Core().lineInterfaceType;
    if (std::ranges::count(CHECKING, type))
        return true;
    if (ring.ringFrequency < CtlGetSigned(Reg::RING_MIN_FREQUENCY))
        return std::ranges::count(TOO_SLOW_FOR_SHORT_RINGS, type) && ring.lastRingOnMs < SHORT_RING_MS;
    return ring.ringFrequency <= CtlGetSigned(Reg::RING_MAX_FREQUENCY);
}

ResultCode Qualify(const RingState& ring)
{
    const int32_t length = ring.lastRingOnMs;
    const bool alert =
        setting::CALLER_ID_MODE.Is(JAPANESE_CALLER_ID) && length >= MIN_ALERT_MS && length <= MAX_ALERT_MS;
    if (alert || !FrequencyValid(ring))
        return ResultCode::NONE;
    if (const uint32_t patterns = setting::RING_PATTERNS.Get())
        return MatchPattern(ring, patterns);
    const int32_t shortest = ring.vdrEnabled ? CADENCE_MIN_MS : CtlGetSigned(Reg::RING_MIN_ON);
    return length >= shortest && length <= CtlGetSigned(Reg::RING_MAX_ON) ? ResultCode::RING : ResultCode::NONE;
}

void MeasureFrequency(RingState& ring, bool on)
{
    if (std::exchange(ring.ringFreqDetectorOn, on) == on)
        return;
    Dispatch(Message::ANALYSE_RING_FREQUENCY, on);
    if (on)
        ring.ringFrequency = 0;
}

void EndCycle(RingState& ring)
{
    ring.lastRingOnMs = 0;
    ring.history = {};
    ring.callerIdReported = false;
    CtlSetRegister(Reg::RING_COUNT, 0);
    CtlStopServices();
    CidReset();
}

void AdvanceTimers(RingState& ring)
{
    const bool signal = ring.ringHoldMs > 0;
    if (ring.ringActive && signal) {
        ring.ringOffMs = 0;
    } else if (ring.ringOffMs < CtlGetSigned(Reg::RING_MAX_OFF)) {
        ring.ringOffMs += TICK_MS;
        if (ring.ringOffMs >= CtlGetSigned(Reg::RING_MAX_OFF))
            EndCycle(ring);
    }

    if (ring.ringActive || signal) {
        if (ring.ringOnMs < CtlGetSigned(Reg::RING_MAX_ON))
            ring.ringOnMs += TICK_MS;
    } else if (const int32_t burst = std::exchange(ring.ringOnMs, 0); burst > 0 && burst <= MAX_SHORT_BURST_MS) {
        CidOnShortBurst();
    }
}

void StartRing(RingState& ring)
{
    const int32_t pause = std::exchange(ring.ringOffMs, 0) - LineDebounce().pauseErrorMs;
    ring.ringActive = true;
    ring.pendingRingResult = ResultCode::NONE;
    std::shift_left(ring.history.begin(), ring.history.end(), 1);
    ring.history.back() = {.pauseBefore = pause};

    CtlReportCircuit(Circuit::RI, true);
    if (ring.lastRingOnMs != 0)
        VoiceReportRingCadence("DROF", pause);
    CidOnRingStart(pause);
}

void EndRing(RingState& ring)
{
    MeasureFrequency(ring, false);
    ring.ringActive = false;
    ring.history.back().length = ring.lastRingOnMs = std::exchange(ring.ringOnMs, 0) - LineDebounce().lengthErrorMs;

    CtlReportCircuit(Circuit::RI, false);
    VoiceReportRingCadence("DRON", ring.lastRingOnMs);
    CidOnRingEnd(ring.lastRingOnMs);
    ring.pendingRingResult = Qualify(ring);
    ring.ringFrequency = 0;
}

void AnnounceRing(RingState& ring, ResultCode result)
{
    if (ring.vdrEnabled) {
        ring.delayedRingResult = result;
        if (ring.vdrReportTime != 0)
            ring.ringResultDelay = std::max(ring.vdrReportTime * VDR_UNIT_TICKS - ring.ringOffMs / TICK_MS, 1);
    } else if (CtlIsClass(ServiceClass::VOICE)) {
        VoiceSendCode(RING_CODE);
    } else if (!ring.answerPending) {
        CtlSendResultCode(result);
    }
}

void CountRing(RingState& ring)
{
    CtlSetRegister(Reg::RING_COUNT, CtlGetSReg(Reg::RING_COUNT) + 1);
    AnnounceRing(ring, std::exchange(ring.pendingRingResult, ResultCode::NONE));
    RingReportCallerId();

    const uint8_t wanted = CtlGetSReg(Reg::AUTO_ANSWER_RINGS);
    if (wanted != 0 && CtlGetSReg(Reg::RING_COUNT) >= wanted) {
        // An incoming call lifts the redial limits.
        BlkClearTemporary();
        ring.answerPending = true;
    }
}

} // namespace

void RingForgetCall()
{
    RingState& ring = CtlRing();
    MeasureFrequency(ring, false);
    if (ring.ringActive)
        CtlReportCircuit(Circuit::RI, false);
    ring = {.pendingRingResult = ResultCode::NONE, .vdrEnabled = ring.vdrEnabled, .vdrReportTime = ring.vdrReportTime};
}

void RingReportCallerId()
{
    if (setting::CALLER_ID.IsOn() && CidHaveData() && !std::exchange(CtlRing().callerIdReported, true))
        CidReportToDte(true);
}

bool RingIdlePreFilter(CoreMessage& message)
{
    RingState& ring = CtlRing();
    if (message.type == Message::RING_SIGNAL) {
        ring.ringSignal = message.Get(1) != 0;
        if (ring.ringSignal)
            ring.ringHoldMs = HOLD_OVER_MS;
    } else if (message.type == Message::RING_FREQUENCY) {
        ring.ringFrequency = message.Get(1);
    }
    return message.type == Message::RING_SIGNAL || message.type == Message::RING_FREQUENCY;
}

void RingIdleEvent(const StatusRecord& record)
{
    CidIdleEvent(record);
    if (record.code == Status::RING_FREQUENCY)
        CtlRing().ringFrequency = record.Get(1);
}

void RingIdleTick()
{
    RingState& ring = CtlRing();
    CoreTraceValues(Trace::RING_DETECTOR, ring.ringActive, ring.ringSignal, ring.ringHoldMs, ring.ringOffMs,
                    ring.ringOnMs);
    if (CtlGetSReg(Reg::RING_COUNT) != 0 || setting::CALLER_ID_MODE.Is(JAPANESE_CALLER_ID))
        RingReportCallerId();

    ring.ringHoldMs = ring.ringSignal ? HOLD_OVER_MS : std::max(ring.ringHoldMs - TICK_MS, 0);
    if (ring.ringHoldMs > 0 || !ring.ringActive)
        MeasureFrequency(ring, ring.ringHoldMs > 0);
    AdvanceTimers(ring);
    if (ring.ringActive && ring.ringOffMs > LineDebounce().endMs)
        EndRing(ring);
    if (!ring.ringActive && ring.ringOnMs > LineDebounce().startMs)
        StartRing(ring);

    if (ring.pendingRingResult != ResultCode::NONE &&
        ring.ringOffMs >= (ring.vdrEnabled ? CADENCE_MIN_MS : CtlGetSigned(Reg::RING_MIN_OFF)))
        CountRing(ring);
    if (ring.answerPending && !ring.ringActive && ring.ringHoldMs == 0 && !CidWindowOpen()) {
        ring.answerPending = false;
        return RingAnswer();
    }
    CidIdleTick();
    if (CountDown(ring.ringResultDelay))
        CtlSendResultCode(ring.delayedRingResult);
}
