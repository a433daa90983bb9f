// The hardware's side of the core's status records.
#include "hardware/status_handler.h"

#include "base/core.h"
#include "hardware/back_end.h"
#include "hardware/pulse_dialling.h"
#include "hardware/sample_service.h"

namespace {

constexpr int32_t RESULT_NO_DIALTONE = 5;
constexpr int32_t CALLER_ID_WAIT_MS = 5000;

void SetLead(HwContext& hw, uint32_t bytes)
{
    hw.txLead = bytes;
    hw.txSkipBlocks = 0;
}

void OnHookState(HwContext& hw, int32_t state)
{
    SetLead(hw, HwNormalLead(hw));
    hw.shortLeadConditions = 0;
    hw.leadCutRequested = false;
    hw.dmaIntegrityFailures = 0;
    Core().retrainHistory = false;
    if (state == OFF_HOOK)
        hw.ops.hookSwitchOff(hw);
    else if (hw.pulseState != PulseState::IDLE)
        hw.pulseState = PulseState::ABORT;
    else
        hw.ops.hookSwitchOn(hw);
}

// The far modem expects an answer to its phase reversal within 40 ms, which the normal lead alone would use up.
void StartRanging(HwContext& hw)
{
    if (hw.txLead == HwShortLead(hw))
        return;
    hw.removedLeadBlocks = Option::EXTRA_LEAD.Of(hw.hwOptions);
    SetLead(hw, HwShortLead(hw));
}

void EndRanging(HwContext& hw, ModulationMask chosen)
{
    const uint32_t extra = Option::EXTRA_LEAD.Of(hw.hwOptions);
    hw.ops.clearTxBlocks(hw, (hw.rxIndex + hw.txLead) / hw.blockBytes % hw.ringBlocks, extra + 1);
    SetLead(hw, HwNormalLead(hw));
    DrvPost(hw, Message::ADD_ECHO_DELAY, extra * BLOCK_MS * 16);
    DrvPost(hw, Message::ADD_LEAD_MS, extra * BLOCK_MS);
    if (chosen == Modulation::V90)
        hw.shortLeadConditions |= SHORT_LEAD_PCM;
}

/// The hold times of V.92 table 33, in units of 10 ms.
uint32_t HoldTime(uint32_t code)
{
    constexpr uint32_t UNLIMITED = 0x7FF'FFFF;
    constexpr uint16_t SECONDS[] = {0, 10, 20, 30, 40, 60, 120, 180, 240, 360, 480, 720, 960};
    code %= 16;
    return code < std::size(SECONDS) ? SECONDS[code] * 100u : UNLIMITED;
}

void OnTraining(HwContext& hw, Training event, uint32_t value)
{
    constexpr uint32_t MH_NACK = 14;
    switch (event) {
    case Training::PHASE2_STARTED:
    case Training::RANGING_STARTED:
    case Training::SECOND_ANSAM: return StartRanging(hw);
    case Training::PHASE2_FINISHED:
    case Training::RANGING_FINISHED: return EndRanging(hw, value);
    case Training::JA_ACKNOWLEDGED:
        if (Option::EXTRA_LEAD.Of(hw.hwOptions) != 0)
            hw.ops.clearTxBlocks(hw, 0, hw.ringBlocks);
        break;
    case Training::MH_DETECTED:
        if (value == MH_NACK)
            hw.applet.holdNotice = HoldNotice::CALL_WAITING;
        break;
    case Training::HOLD_TIMEOUT: hw.applet.holdNotice = HoldNotice::CALL_WAITING; break;
    case Training::GOING_ON_HOLD:
        hw.applet.holdNotice = HoldNotice::HOLD_REQUESTED;
        hw.applet.holdTime = HoldTime(value);
        break;
    default: break;
    }
}

void OnLapmParameter(HwContext& hw, const StatusRecord& record)
{
    constexpr int32_t SMALL_WINDOW = 8;
    if (record.Get<LapmParameter>(1) == LapmParameter::RX_WINDOW && record.Get(2) < SMALL_WINDOW &&
        !(hw.hwOptions & Option::LEAD_IGNORES_WINDOW))
        hw.shortLeadConditions |= SHORT_LEAD_SMALL_WINDOW;
}

void OnCallWaiting(AppletNotice& applet, uint32_t handling)
{
    constexpr uint32_t IGNORED = Bit(0), CALLER_ID_FOLLOWS = Bit(1), HANGS_UP = Bit(2);
    applet.textLength = 0;
    if (handling & HANGS_UP) {
        applet.holdNotice = HoldNotice::CALL_WAITING_HANG_UP;
    } else if (handling & IGNORED) {
        return;
    } else if (handling & CALLER_ID_FOLLOWS) {
        applet.callWaitingPending = true;
        applet.callWaitingCountdownMs = CALLER_ID_WAIT_MS;
    } else {
        applet.holdNotice = HoldNotice::CALL_WAITING;
    }
}

void OnCallerId(AppletNotice& applet, const StatusRecord& record)
{
    const auto event = record.Get<CallerIdEvent>(1);
    if (event == CallerIdEvent::WHOLE_MESSAGE) {
        applet.textLength = std::clamp(record.Get(2), 0, Count(applet.text));
        std::copy_n(record.Get<const uint8_t*>(3), applet.textLength, applet.text.begin());
    } else if (event != CallerIdEvent::FAILED && event != CallerIdEvent::FINISHED) {
        return;
    }
    if (std::exchange(applet.callWaitingPending, false))
        applet.holdNotice = HoldNotice::CALL_WAITING;
}

void SetPulseRelay(HwContext& hw, uint8_t value)
{
    // This one opens the path for Japanese caller ID, and is no dialling.
    constexpr uint8_t CALLER_ID_RELAY = 3;
    hw.ops.setRelays(hw, value);
    if (value != CALLER_ID_RELAY)
        hw.pulseRelay = value;
}

void SelectLinePath(HwContext& hw, uint8_t speaker, uint32_t level)
{
    if (!(hw.hwOptions & Option::FIXED_LINE_PATH))
        hw.ops.selectLinePath(hw, speaker, level);
}

void OnSpeaker(HwContext& hw, uint8_t on, uint32_t level)
{
    if (hw.voicePath)
        return;
    if (!std::exchange(hw.speakerPath, on) && on)
        DrvResetCallAudio(hw);
    SelectLinePath(hw, on, level);
}

void OnVoicePath(HwContext& hw, uint8_t wanted, uint32_t level)
{
    hw.voicePath = wanted;
    if (wanted)
        return SelectLinePath(hw, 0, level);
    hw.voicePathLatched = false;
    if (hw.speakerPath)
        SelectLinePath(hw, hw.speakerPath, level);
    DrvResetCallAudio(hw);
}

void PrintGpio(HwContext& hw)
{
    if (hw.ops.readGpio)
        HwPrint(hw, "\r\nAC97ReadGPIO register: %04X\r\n", hw.ops.readGpio(hw));
}

void OnDebugRequest(HwContext& hw, uint32_t code)
{
    constexpr uint32_t TOGGLE_ECHO = 2, DUMP_REGISTERS = 3, READ_GPIO = 4, WRITE_GPIO = Bit(10);
    if (code > UINT16_MAX) {
        if (hw.ops.pokeRegister)
            hw.ops.pokeRegister(hw, code);
    } else if (code & WRITE_GPIO && hw.ops.writeGpio) {
        const auto value = static_cast<uint8_t>(code);
        HwPrint(hw, "\r\nAC97WriteGPIO register: %08X\r\n", value);
        hw.ops.writeGpio(hw, value);
        PrintGpio(hw);
    } else if (code == TOGGLE_ECHO) {
        hw.echoStatus = !hw.echoStatus;
    } else if (code == DUMP_REGISTERS && hw.ops.dumpRegisters) {
        hw.ops.dumpRegisters(hw);
    } else if (code == READ_GPIO) {
        PrintGpio(hw);
    }
}

void OnStreamRequest(HwContext& hw, const StatusRecord& record)
{
    constexpr int32_t STOP_STREAM = 4, START_STREAM = 5;
    if (record.Get(2) != 1)
        return;
    if (record.Get(1) == STOP_STREAM)
        HwStopSampleStream(hw);
    else if (record.Get(1) == START_STREAM)
        DrvPost(hw, Message::START_SAMPLE_STREAM, 1);
}

void OnCountry(HwContext& hw, uint32_t country)
{
    constexpr uint32_t VOICE_ALLOWED = Bit(3), SPEAKERPHONE_ALLOWED = Bit(4);
    hw.countryCode = country;
    hw.ops.configureCountry(hw, country);
    DrvPost(hw, Message::SET_CODEC_DELAY, hw.chipKind);

    const auto permit = [&](uint32_t set, uint32_t clear) {
        const uint32_t permissions = HwReadCoreRegister(hw, Reg::PERMISSION_OPTIONS);
        DrvPost(hw, Message::SET_REGISTER, Reg::PERMISSION_OPTIONS, (permissions & ~clear) | set);
    };
    if (hw.codecFlags & CodecFlag::NO_VOICE)
        permit(0, VOICE_ALLOWED);
    if (hw.codecFlags & CodecFlag::SPEAKERPHONE)
        permit(SPEAKERPHONE_ALLOWED, 0);
}

void Act(HwContext& hw, const StatusRecord& record)
{
    const auto value = record.Get<uint32_t>(1);
    switch (record.code) {
    case Status::HOOK_STATE: return OnHookState(hw, record.Get(1));
    case Status::PULSE_RELAY: return SetPulseRelay(hw, record.Get<uint8_t>(1));
    case Status::DIALLING:
        if (record.Get<DialEvent>(1) == DialEvent::PULSE_DIGIT)
            HwStartPulseDigit(hw, record);
        break;
    case Status::CALLER_ID_CIRCUIT: return (value ? hw.ops.callerIdCircuitOn : hw.ops.callerIdCircuitOff)(hw);
    case Status::COUNTRY_CHANGED: return OnCountry(hw, value);
    case Status::HARDWARE_CONFIGURATION: return hw.ops.setDaaMode(hw, value);
    case Status::DEBUG_REQUEST: return OnDebugRequest(hw, value);

    case Status::TRAINING: return OnTraining(hw, record.Get<Training>(1), record.Get<uint32_t>(2));
    case Status::LAPM_PARAMETER: return OnLapmParameter(hw, record);
    case Status::RX_DATA_MODE:
    case Status::LAPM: hw.leadCutRequested |= hw.shortLeadConditions == SHORT_LEAD_WANTED; break;

    case Status::SPEAKER: return OnSpeaker(hw, record.Get<uint8_t>(1), record.Get<uint32_t>(2));
    case Status::HOST_STREAM_WANTED: return OnVoicePath(hw, record.Get<uint8_t>(1), record.Get<uint32_t>(2));
    case Status::LINK_BREAK: return OnStreamRequest(hw, record);

    case Status::CALL_WAITING_TONE:
    case Status::CAS_TONE: return OnCallWaiting(hw.applet, value);
    case Status::CALLER_ID_WAIT_ARMED: hw.applet.callWaitingCountdownMs = CALLER_ID_WAIT_MS; break;
    case Status::CALLER_ID_WAIT_CANCELLED: hw.applet.callWaitingPending = false; break;
    case Status::CALLER_ID: return OnCallerId(hw.applet, record);
    case Status::OVERCURRENT: return XfaceSetNoticeFlags(hw, NoticeFlags::OVERCURRENT);

    case Status::PROFILE_CHANGED: hw.profileChanged = true; break;
    case Status::RESULT_CODE:
        if (record.Get(1) == RESULT_NO_DIALTONE)
            hw.resultSeen = true;
        break;
    default: return HwHandleV92Status(hw.v92, record);
    }
}

} // namespace

void HwHandleCoreStatus(HwContext& hw, StatusRecord& record)
{
    DrvLogStatus(hw, record);
    hw.ops.notifyStatus(hw, record);
    Act(hw, record);
}

void HwReportCodecStatus(HwContext& hw, CodecEvent event, uint32_t first, uint32_t second)
{
    if (event == CodecEvent::DMA_INTEGRITY)
        ++hw.dmaIntegrityFailures;
    StatusRecord record{Status::CODEC, event, first, second};
    if (const CoreLock lock(hw); lock)
        HwHandleCoreStatus(hw, record);
}

void HwStopSampleStream(HwContext& hw)
{
    constexpr ByteSource NO_SOURCE = CoreReturnZero;
    constexpr ByteSink NO_SINK = CoreReturnZero;
    DrvPost(hw, Message::START_SAMPLE_STREAM, 0, 0, 0, 0, NO_SOURCE, NO_SINK);
}
