// +VTS: a string of digits and tones, played one element after the other.
#include "controller/call/line.h"
#include "controller/call/originate.h"
#include "controller/voice/session.h"
#include "signal/dsp/vector.h"
#include "signal/tones/dtmf.h"

namespace {

constexpr int32_t FIRST_TONE_LEVEL = 4096;
constexpr int32_t SECOND_TONE_LEVEL = 2048;
constexpr char FLASH = '!';
constexpr uint32_t MAX_VALUE = UINT16_MAX;

int32_t DurationMs(uint32_t ticks)
{
    return static_cast<int32_t>(std::max(ticks, 1u)) * TICK_MS;
}

bool PlayDigit(char digit, uint32_t ticks)
{
    if ((digit != FLASH && !FindDtmfKey(digit)) || ticks > MAX_VALUE)
        return false;
    const char dialString[] = {'T', digit, '\0'};
    DialRequest request = CtlPrepareDialMessage(dialString, true, DialOption::TONE | DialOption::BLIND);
    request.dtmfOnMs = DurationMs(ticks);
    if (Voice().voiceSpeakerphone)
        CtlSetDialLevel();
    return CtlStartDialler(request);
}

/// [f1,f2,d], {c,d}, {c} or c.
bool PlayElement(CommandLine& string, uint32_t usualTicks)
{
    if (string.Accept("[")) {
        const auto [first, second, ticks] = AtParseValues(string, 0, 0, usualTicks);
        return string.Accept("]") && std::max({first, second, ticks}) <= MAX_VALUE &&
               Dispatch(Message::START_DUAL_TONE, DurationMs(ticks), first, second, 0, 0, first ? FIRST_TONE_LEVEL : 0,
                        second ? SECOND_TONE_LEVEL : 0);
    }
    if (!string.Accept("{"))
        return PlayDigit(string.Take(), usualTicks);
    const char digit = string.Take();
    const uint32_t ticks = string.Accept(",") ? AtParseValues(string, usualTicks)[0] : usualTicks;
    return string.Accept("}") && PlayDigit(digit, ticks);
}

void Finish(VoiceState& voice, ResultCode result)
{
    voice.playingTones = false;
    if (voice.voiceSpeakerphone)
        VoiceResumeSpeakerphone();
    else
        VoiceStartPath();
    CtlEnterCommandMode();
    CtlSendResultCode(result);
}

void PlayNext()
{
    VoiceState& voice = Voice();
    CommandLine string{voice.voiceToneString.data(), voice.voiceTonePos};
    if (string.AtEnd() || string.Accept(";"))
        Finish(voice, ResultCode::OK);
    else if (PlayElement(string, voice.settings.voiceToneDuration))
        string.Accept(",");
    else
        Finish(voice, ResultCode::COMMAND_ERROR);
}

} // namespace

bool VoicePlayTones(CommandLine& line)
{
    if (!CtlIsClass(ServiceClass::VOICE) || !line.Accept("=") || line.Accept("?") || !VoiceTakeLine())
        return false;
    VoiceState& voice = Voice();
    DspCopyString(line.Rest(), voice.voiceToneString);
    line.SkipToEnd();
    voice.voiceTonePos = 0;
    voice.playingTones = true;
    if (voice.voiceSpeakerphone)
        CtlSetSpeaker(true);
    CtlLeaveCommandMode();
    PlayNext();
    return true;
}

void VoiceToneEvent(const StatusRecord& record)
{
    if (Voice().playingTones &&
        (record.code == Status::TONE_FINISHED || record.Is(Status::DIALLING, DialEvent::COMPLETED)))
        CtlDefer(PlayNext);
}
