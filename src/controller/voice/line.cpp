// Taking and releasing the line for speech: the voice path, the speakerphone, and the wait for a dialled party.
#include "controller/call/line.h"

#include "controller/call/hang_up.h"
#include "controller/call/ring.h"
#include "controller/settings/country.h"
#include "controller/voice/session.h"
#include "signal/tones/call_progress.h"

#include <utility>

namespace {

/// Speech can pass for a busy or a dial tone for a while.
constexpr int32_t BUSY_CYCLES = 10;
constexpr int32_t MIN_DIAL_TONE_MS = 3000;

constexpr uint32_t HOST_STREAM_WAIT_TICKS = 4 * TICKS_PER_SECOND;
/// Whoever dials on the speakerphone hears the call's progress, and need not wait for an answer.
constexpr uint32_t SPEAKERPHONE_DIAL_TICKS = 50;
/// The detector misses about this much of the pause between two ring-back tones.
constexpr uint32_t RINGBACK_MARGIN_TENTHS = 11;
constexpr Reg LONGEST_RINGBACK_PAUSE = Reg::RINGBACK_CADENCE + 3;
constexpr char RINGBACK_CODE = 'r';

void SendSilenceLevel(uint32_t code)
{
    Dispatch(Message::SET_DETECTOR_PARAMETER, CpdParameter::SILENCE_LEVEL,
             code ? Bit(code - LOWEST_SENSITIVITY + 1) : 0);
}

void VoiceApplyDspSettings()
{
    CpdSendCountryParameters();
    Dispatch(Message::SET_DETECTOR_PARAMETER, CpdParameter::BUSY_CYCLES, BUSY_CYCLES);
    Dispatch(Message::SET_DETECTOR_PARAMETER, CpdParameter::DIAL_TONE_TIME,
             std::max(CtlGetSigned(Reg::DIAL_TONE_TIME), MIN_DIAL_TONE_MS));
}

void EnterCommandState()
{
    if (std::exchange(CtlCall().state, CtlState::VOICE_COMMAND) == CtlState::IDLE)
        RingForgetCall();
}

/// `change` is false while the stream only pauses for the dialler.
void WantHostStream(bool wanted, bool change)
{
    CtlReport(Status::HOST_STREAM_WANTED, wanted, change);
}

void ReleaseSpeakerphone(VoiceState& voice)
{
    voice.voiceSpeakerphoneWait = 0;
    if (std::exchange(voice.voiceSpeakerphone, false))
        WantHostStream(false, true);
}

bool StartSpeakerphone(CoreMessage message)
{
    message.type = Message::START_SPEAKERPHONE;
    if (!message.Get<bool>(1) || !CoreDispatchMessage(message))
        return false;
    if (Core().onHook)
        CtlSetHookState(OFF_HOOK);
    Voice().voicePathRunning = true;
    Dispatch(Message::MUTE_SPEAKERPHONE, Voice().settings.voiceDuplex);
    VoiceSendSpeakerphoneGains();
    VoiceApplyDspSettings();
    return true;
}

bool CommandPreFilter(CoreMessage& message)
{
    if (message.type != Message::HOST_VOICE_STREAM)
        return false;
    if (std::exchange(Voice().voiceSpeakerphoneWait, 0) == 0)
        return true;
    CtlEnterCommandMode();
    if (StartSpeakerphone(message))
        CtlSendResultCode(ResultCode::OK);
    else
        CtlEndCallWith(ResultCode::COMMAND_ERROR);
    return true;
}

void CommandEvent(const StatusRecord& record)
{
    VoiceEvent(record);
    VoiceToneEvent(record);
}

void CommandTick()
{
    VoiceCommandEventsTick();
    if (CountDown(Voice().voiceSpeakerphoneWait))
        CtlEndCallWith(ResultCode::COMMAND_ERROR);
}

bool AwaitingAnswer()
{
    return CtlCall().state == CtlState::AWAITING_ANSWER;
}

} // namespace

StateHandlers VoiceStateHandlers(CtlState state)
{
    if (state == CtlState::VOICE_COMMAND)
        return {CommandEvent, CommandTick, CommandPreFilter};
    return {VoiceTransferEvent, state == CtlState::VOICE_RECEIVE ? VoiceReceiveTick : VoiceTransmitTick};
}

void VoiceReset()
{
    VoiceFinishCall();
    VoiceRestoreDefaults();
}

void VoiceRestoreDefaults()
{
    Voice().settings = {};
    CtlRing().vdrEnabled = false;
    CtlRing().vdrReportTime = 0;
}

void VoiceSetSensitivity(uint32_t code)
{
    Voice().events.voiceSilenceTicks = 0;
    if (Voice().voicePathRunning)
        SendSilenceLevel(code);
}

void VoiceOnDetectorConfigured()
{
    Voice().events.voiceSilenceTicks = 0;
    SendSilenceLevel(Voice().settings.voiceSensitivity);
}

bool VoiceStartPath()
{
    if (!Dispatch(Message::START_VOICE_PATH, 1))
        return false;
    Voice().voicePathRunning = true;
    Voice().events = {};
    VoiceApplyDspSettings();
    VoiceIdleStream();
    return true;
}

bool VoiceSelectLine(VoiceLine line)
{
    if (line == VoiceLine::NONE) {
        CtlEndCallWith(ResultCode::NONE);
        return true;
    }
    if (!VoiceStartPath())
        return false;
    Voice().voiceLine = line;
    CtlSetHookState(OFF_HOOK);
    CtlSetSpeaker(line == VoiceLine::WITH_SPEAKER);
    EnterCommandState();
    return true;
}

bool VoiceTakeLine()
{
    const bool ready = CtlCall().state == CtlState::VOICE_COMMAND && !Voice().voiceSpeakerphone && !Core().onHook;
    return ready || VoiceSelectLine(VoiceLine::TELCO);
}

bool VoiceAnswer()
{
    return VoiceSelectLine(VoiceLine::TELCO);
}

bool VoiceSwitchSpeakerphone(bool on)
{
    VoiceState& voice = Voice();
    if (on && voice.voiceSpeakerphone)
        return true;
    Dispatch(Message::STOP_SERVICES);
    if (!on) {
        ReleaseSpeakerphone(voice);
        voice.voiceLine = Core().onHook ? VoiceLine::NONE : VoiceLine::WITH_HANDSET;
        VoiceStartPath();
        return true;
    }
    EnterCommandState();
    CtlLeaveCommandMode();
    voice.voiceSpeakerphone = true;
    voice.voiceSpeakerphoneWait = HOST_STREAM_WAIT_TICKS;
    WantHostStream(true, true);
    return true;
}

void VoiceResumeSpeakerphone()
{
    WantHostStream(true, false);
    Dispatch(Message::MONITOR_SPEAKERPHONE);
    VoiceApplyDspSettings();
}

void VoiceSendSpeakerphoneGains()
{
    Dispatch(Message::SET_SPEAKERPHONE_GAINS, Voice().settings.voiceSpeakerGain, Voice().settings.voiceMicGain);
}

void VoiceBeforeDialling()
{
    if (CtlCall().state != CtlState::VOICE_COMMAND || !Voice().voiceSpeakerphone)
        return;
    WantHostStream(false, false);
    CtlSetSpeaker(true);
}

void VoiceOnDiallingCompleted()
{
    VoiceState& voice = Voice();
    CtlCall().state = CtlState::AWAITING_ANSWER;
    voice.voiceRingbackSeen = false;
    if (voice.voiceSpeakerphone) {
        voice.voiceRingbackTicks = SPEAKERPHONE_DIAL_TICKS;
        return;
    }
    if (!VoiceStartPath())
        return CtlEndCallWith(ResultCode::COMMAND_ERROR);
    if (voice.voiceLine == VoiceLine::NONE)
        voice.voiceLine = VoiceLine::WITH_HANDSET;
    CtlSetSpeaker(true);
    voice.voiceRingbackTicks = voice.settings.voiceRingbackNever * TICKS_PER_SECOND + 1;
}

// The detector marks ringback from the end of each ring to the start of the next, and after the last ring for as
// long as the longest pause it allows, so the wait for the answer is counted from the end of each ring: counted from
// the end of the mark, it came some 10 s after the answer and the call ended unanswered first.
void VoiceTrackRingback(bool heard)
{
    VoiceState& voice = Voice();
    if (!AwaitingAnswer())
        return;
    const bool seen = std::exchange(voice.voiceRingbackSeen, heard);
    if (heard && !seen) {
        voice.voiceRingbackTicks = CtlGetExtRegister(LONGEST_RINGBACK_PAUSE) / TICK_MS +
                                   (voice.settings.voiceRingbackGone + RINGBACK_MARGIN_TENTHS) * TENTH_TICKS;
    }
    if (seen && !heard && !voice.settings.voiceToneReports)
        VoiceSendCode(RINGBACK_CODE);
}

void VoiceOriginateTick()
{
    VoiceState& voice = Voice();
    if (!AwaitingAnswer() || !CountDown(voice.voiceRingbackTicks))
        return;
    CtlCall().originateTimer = 0;
    EnterCommandState();
    CtlEnterCommandMode();
    CtlSendResultCode(ResultCode::OK);
    CtlSetSpeaker(voice.voiceLine == VoiceLine::WITH_SPEAKER);
    if (voice.voiceSpeakerphone)
        VoiceResumeSpeakerphone();
}

void VoiceFinishCall()
{
    VoiceState& voice = Voice();
    ReleaseSpeakerphone(voice);
    voice = {.settings = voice.settings};
}

bool VoiceKeepsLine()
{
    return Voice().settings.voiceNoHangup;
}

/// The line stays as it is, so that a call that began with speech can go on with fax or data.
void VoiceCloseSession()
{
    VoiceFinishCall();
    CtlReturnToCommandMode();
}
