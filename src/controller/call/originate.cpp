// From the dial command to the start of the handshake.
#include "controller/call/originate.h"

#include "controller/call/blacklist.h"
#include "controller/call/handshake.h"
#include "controller/call/hang_up.h"
#include "controller/call/line.h"
#include "controller/call/v8bis_start.h"
#include "controller/core/signalling.h"
#include "controller/dte/command_line.h"
#include "controller/fax/class1.h"
#include "controller/settings/country.h"
#include "controller/v8bis/a8.h"
#include "controller/voice/voice.h"
#include "signal/dsp/scalar.h"
#include "signal/v8/v8.h"

namespace {

/// Reg::BLIND_DIAL_MAP has four bits for each X level up to this one, at which ring-back is reported too.
constexpr uint32_t FULL_PROGRESS_LEVEL = 5;
constexpr uint32_t DETECTS_DIAL_TONE = Bit(0);
constexpr uint32_t DETECTS_BUSY = Bit(1);

constexpr int DIAL_TONE_WAIT_MS = 10000;
/// Once the far end has answered, S7 gives way to this: a PCM start-up may take most of a minute by itself.
constexpr uint32_t HANDSHAKE_TICKS = 100 * TICKS_PER_SECOND;

/// In the order in which they are tried.
constexpr uint32_t ANSWER_TONES[ANSWER_TONE_CLASSES] = {
    Modulation::V21, Modulation::V22, Modulation::BELL103, Modulation::V23,
    Modulation::V25, Modulation::V32, SIGNAL_V8BIS,
};

uint32_t ProgressLevel()
{
    return std::min(setting::RESULT_LEVEL.Get(), FULL_PROGRESS_LEVEL);
}

bool Detects(uint32_t tone)
{
    return (CtlGetExtRegister(Reg::BLIND_DIAL_MAP) >> 4 * ProgressLevel()) & tone;
}

/// ListenForAnswer times the modem signals itself, so the detector need not wait for them to settle.
uint32_t DetectorMode()
{
    return CtlGetExtRegister(Reg::LINK_OPTIONS) & ~CpdMode::CONFIRM_SIGNALS;
}

/// From a level in -dBm.
int32_t Gain(int unityLevel, Reg level)
{
    return DspDbToPower(8 * (unityLevel - CtlGetSReg(level)));
}

bool TakeTone(uint32_t tone)
{
    uint32_t& tones = CtlOriginate().cpConfirmedTone;
    const bool present = tones & tone;
    tones &= ~tone;
    return present;
}

void FailAttempt(ResultCode result, Cause cause, CallPhase phase)
{
    BlkRecordAttempt();
    CtlConnection().callPhase = phase;
    CtlFailCall(result, cause);
}

bool IsOffered(uint32_t tones)
{
    const ModulationMask offered = CtlGetModulationSettings().modulations;
    // Bell 103 and Bell 212 answer with the same tone.
    return (tones & offered) ||
           ((tones & Modulation::BELL103) && setting::BELL_MODE.IsOn() && (offered & Modulation::V22));
}

/// Answers whether the tones started something.
bool CtlDispatchAnswerTone(uint32_t tones)
{
    CtlCall().role = Role::CALLING;
    if (A8().a8Originate > A8Originate::AUTOMATIC || A8AwaitsV8bis())
        return A8OnAnswerTone(tones);

    DeferredAction start = nullptr;
    if (CtlIsClass(ServiceClass::FAX))
        start = Fax1AnswerV21;
    else if (CtlIsClass(ServiceClass::DATA) && (tones & SIGNAL_V8BIS))
        start = CtlV8Allowed() ? CtlStartV8Originate : nullptr;
    else if (CtlIsClass(ServiceClass::DATA) && IsOffered(tones))
        start = CtlOnLegacyAnswerTone;
    if (start)
        CtlDefer(start);
    return start;
}

/// A signal gains a tick's time while it is heard and loses twice that while it is not.
void ListenForAnswer(OriginateState& originate)
{
    const uint32_t tones = originate.cpToneFlags;
    bool steady = false;
    for (int index = 0; index < ANSWER_TONE_CLASSES; ++index) {
        int32_t& ms = originate.cpToneCounters[index];
        ms = tones & ANSWER_TONES[index] ? ms + TICK_MS : std::max(ms - 2 * TICK_MS, 0);
        steady |= ms >= originate.cpThreshold;
    }
    if (!steady || !tones || !CtlDispatchAnswerTone(tones))
        return;
    CtlConnection().callPhase = tones == SIGNAL_V8BIS      ? CallPhase::V8BIS_SIGNAL
                                : tones == Modulation::V21 ? CallPhase::V21_SIGNAL
                                                           : CallPhase::ANSWER_TONE;
    CtlResetCallProgressCounters();
}

void SendCallIndicator()
{
    PumpStartParameters parameters = CtlBuildStartParameters(CtlGetModulationSettings());
    parameters.modeOptions = (parameters.modeOptions & ~ModeOption::AUTOMODE) | ModeOption::SEND_CI;
    CoreMessage start = StartMessage(Message::START_DATA_CALL, Role::CALLING, Modulation::V8, parameters);
    if (CoreDispatchMessage(start) && A8().a8CallFunction) {
        Dispatch(Message::CONTROL_V8, V8Control::HOST_SUPPLIES_MENUS);
        Dispatch(Message::CONTROL_V8, V8Control::GIVE_CI, 1, &A8().a8CallFunction);
    }
    CoreListenBesideTransmitter();
}

/// Answers the detector mode that keeps the modem from hearing the tone's echo as an answer. CI is only chosen here, as
/// it must start after the detector.
uint32_t SendCallingTone()
{
    if (CtlIsClass(ServiceClass::FAX) || A8().a8Originate == A8Originate::SEND_CNG) {
        CtlSetTransmitLevel(Reg::FAX_TX_LEVEL);
        CtlSendCadence(FAX_CALLING_TONE);
        return CpdMode::SENDING_1100;
    }

    CtlSetTransmitLevel(Reg::DATA_TX_LEVEL);
    const char* const dialled = CtlOriginate().dialString.data();
    const bool suppressed = std::count(dialled, dialled + TextLength(dialled), '^');
    if ((setting::CALLING_TONE.IsOn() || CtlGetSReg(Reg::CALLING_TONE) == 1) && !suppressed) {
        CtlSendCadence(DATA_CALLING_TONE);
        return CpdMode::SENDING_1300;
    }
    return A8().a8Originate == A8Originate::SEND_CI ? CpdMode::SENDING_V21 : 0;
}

void OnDiallingCompleted()
{
    CtlStartCarrierWait();
    if (setting::SPEAKER_MODE.Is(SpeakerMode::AFTER_DIALLING))
        CtlSetSpeaker(true);
    CtlDefer(CtlIsClass(ServiceClass::VOICE) ? VoiceOnDiallingCompleted : CtlStartOriginateHandshake);
}

void OnNoDialTone()
{
    const bool current = CtlLine().loopCurrentPresent;
    FailAttempt(current || !setting::LINE_CURRENT_REQUIRED.IsOn() ? ResultCode::NO_DIALTONE
                                                                  : ResultCode::NO_LINE_CURRENT,
                current ? Cause::NO_DIAL_TONE : Cause::NO_LOOP_CURRENT, CallPhase::NO_DIAL_TONE);
}

/// The line stays off hook, and the rest of the command line runs.
void ResumeAfterDialling()
{
    CtlCall().state = CtlState::IDLE;
    CtlEnterCommandMode();
    if (A8AwaitsV8bis()) {
        CtlAbandonCommandLine();
        A8StartV8bis();
    }
}

} // namespace

uint32_t CtlDialOptions(bool blind)
{
    // The two registers hold runs of the dialler's own option bits.
    return setting::DIAL_MODES.Get() | setting::DIAL_MODIFIERS.Get() << DialOption::PULSE_NUMBERING.shift |
           (setting::SKIP_DTMF_LETTERS.IsOn() ? DialOption::NO_LETTERS : 0) |
           (blind || !Detects(DETECTS_DIAL_TONE) ? DialOption::BLIND : 0) | DialOption::DIAL_TONE_ENDS_BLIND_WAIT;
}

DialRequest CtlPrepareDialMessage(const char* dialString, bool atOnce, uint32_t options)
{
    constexpr uint8_t MIN_HIGH_GROUP_LEVEL = 5;
    const auto pulseMs = [](Reg time) { return CtlGetSigned(time) >> setting::FAST_PULSES.Get(); };
    const auto dtmfMs = [](Reg time) {
        return CtlGetSigned(CtlGetSReg(Reg::DTMF_DURATION) ? Reg::DTMF_DURATION : time);
    };
    const auto groupLevel = [](Reg level) {
        return CtlGetSReg(Reg::DTMF_HIGH_LEVEL) < MIN_HIGH_GROUP_LEVEL ? 0 : Gain(9, level);
    };
    const Reg blindWait = setting::COUNTRY_BLIND_WAIT.IsOn() ? Reg::DIAL_TONE_WAIT : Reg::BLIND_DIAL_WAIT;

    return {
        .dialString = dialString,
        .pulseBreakMs = pulseMs(Reg::PULSE_BREAK),
        .pulseMakeMs = pulseMs(Reg::PULSE_MAKE),
        .pulseDigitGapMs = CtlGetSigned(Reg::PULSE_PAUSE),
        .dtmfOnMs = dtmfMs(Reg::DTMF_ON),
        .dtmfOffMs = dtmfMs(Reg::DTMF_OFF),
        .dtmfLowLevel = groupLevel(Reg::DTMF_LEVEL),
        .dtmfHighLevel = groupLevel(Reg::DTMF_HIGH_LEVEL),
        .flashMs = CtlGetSReg(Reg::FLASH_TIME) * TICK_MS,
        .commaMs = CtlGetSReg(Reg::COMMA_PAUSE) * 1000,
        .dialToneWaitMs = DIAL_TONE_WAIT_MS,
        .blindWaitMs = atOnce ? 1 : CtlGetSReg(blindWait) * 1000,
        .dialOptions = options,
        .detectorMode = DetectorMode(),
    };
}

bool CtlStartDialler(const DialRequest& request)
{
    CoreMessage message = DialMessage(request);
    return CoreDispatchMessage(message);
}

void CtlSetDialLevel()
{
    constexpr int32_t MAX_GAIN = 5350;
    constexpr int32_t MAX_LEVEL_MONITORED_GAIN = 4595;
    const bool limited = Core().lineInterfaceType == LINE_INTERFACE_LEVEL_MONITORED;
    Dispatch(Message::SET_TX_GAIN, std::min(Gain(8, Reg::DTMF_LEVEL), limited ? MAX_LEVEL_MONITORED_GAIN : MAX_GAIN));
}

void CtlResetCallProgressCounters()
{
    OriginateState& originate = CtlOriginate();
    originate.cpConfirmedTone = originate.cpToneFlags = 0;
    originate.cpToneCounters = {};
    originate.cpThreshold = CtlGetExtRegister(Reg::CALL_PROGRESS_THRESHOLD);
}

void CtlCallProgressTick()
{
    const bool voice = CtlIsClass(ServiceClass::VOICE);
    if (ProgressLevel() == FULL_PROGRESS_LEVEL && TakeTone(TONE_RINGBACK))
        CtlSendResultCode(ResultCode::RINGBACK);
    if (setting::SECONDARY_DIAL_TONE.IsOn() && TakeTone(TONE_SECONDARY_DIAL))
        Dispatch(Message::DIAL_TONE_CONFIRMED, 1);

    if (!voice && Detects(DETECTS_BUSY) && TakeTone(TONE_BUSY | TONE_REORDER))
        FailAttempt(ResultCode::BUSY, Cause::LINE_BUSY, CallPhase::BUSY);
    else
        ListenForAnswer(CtlOriginate());
    if (voice)
        VoiceTrackRingback(CtlOriginate().cpConfirmedTone & TONE_RINGBACK);
}

void CtlStartOriginateHandshake()
{
    CtlStopServices();
    CtlCall().state = CtlState::AWAITING_ANSWER;
    const uint32_t sending = SendCallingTone();
    Dispatch(Message::START_CALL_PROGRESS, DetectorMode() | sending);
    CpdSendCountryParameters();
    if (sending == CpdMode::SENDING_V21)
        SendCallIndicator();
}

void CtlOnLegacyAnswerTone()
{
    CtlConnection().callPhase = CallPhase::DATA_ANSWER;
    if (CtlCall().originateTimer != 0)
        CtlCall().originateTimer = HANDSHAKE_TICKS;
    CtlStartDataHandshake(Role::CALLING);
}

void CtlDialPendingTick()
{
    // The exchange needs time to release the last call.
    if (!CtlSetupContinues() || (Core().onHook && CtlLine().onHookTicks > 0))
        return;

    OriginateState& originate = CtlOriginate();
    if (!CtlStartDialler(originate.dialRequest)) {
        BlkDialRefused();
        return CtlEndCallWith(ResultCode::COMMAND_ERROR);
    }
    CtlSetHookState(OFF_HOOK);
    CpdSendCountryParameters();
    CtlCall().state = originate.postDialState;
}

void CtlOriginateEvent(const StatusRecord& record)
{
    if (record.code == Status::CALL_PROGRESS_TONE)
        CtlOriginate().cpConfirmedTone = record.Get(1) & ~(setting::NO_BUSY_WHILE_DIALLING.IsOn() ? TONE_BUSY : 0);
    if (record.code != Status::DIALLING)
        return;

    switch (record.Get<DialEvent>(1)) {
    case DialEvent::COMPLETED: return OnDiallingCompleted();
    case DialEvent::NO_DIAL_TONE: return OnNoDialTone();
    case DialEvent::NO_BONG:
        CtlConnection().callPhase = CallPhase::NO_DIAL_TONE;
        return CtlFailCall(ResultCode::NO_BONGTONE, Cause::NO_DIAL_TONE);
    case DialEvent::ILLEGAL_MODIFIER: return CtlFailCall(ResultCode::COMMAND_ERROR);
    default: break;
    }
}

void CtlDialOnlyEvent(const StatusRecord& record)
{
    if (record.Is(Status::DIALLING, DialEvent::COMPLETED))
        CtlDefer(ResumeAfterDialling);
    else
        CtlOriginateEvent(record);
}

void CtlOriginateToneEvent(const StatusRecord& record)
{
    if (CtlIsClass(ServiceClass::VOICE))
        VoiceEvent(record);
    if (record.code == Status::MODEM_SIGNAL)
        CtlOriginate().cpToneFlags = record.Get(1);
    else if (record.code == Status::CALL_PROGRESS_TONE)
        CtlOriginate().cpConfirmedTone = record.Get(1);
}
