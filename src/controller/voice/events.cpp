// Telling the DTE, in shielded codes, what is heard on the line.
#include "controller/call/ring.h"
#include "controller/dte/shielding.h"
#include "controller/voice/session.h"

#include <utility>

namespace {

using Cadence = VoiceEventState::Cadence;

constexpr char TEXT_BEGINS = 'X';
constexpr char TEXT_ENDS = '.';
constexpr char DIGIT_BEGINS = '/';
constexpr char DIGIT_ENDS = '~';
constexpr char FAX_CALLING = 'c';
constexpr char DATA_CALLING = 'e';
constexpr char QUIET_AFTER_SOUND = 'q';
constexpr char SILENCE = 's';
constexpr char EXTENSION_OFF_HOOK = 'H';

constexpr uint32_t DIGIT_REPEAT_TICKS = 7;
constexpr uint32_t EVENT_GUARD_TICKS = 4 * TICKS_PER_SECOND;
constexpr uint32_t TIMED_TONES = TONE_RINGBACK | TONE_BUSY | TONE_REORDER;
constexpr uint32_t CALLING_TONES = TONE_CALLING | TONE_FAX_CALLING;
// A calling tone lasts 0.5 s (T.30's CNG) or 0.5 to 0.7 s (V.25), while a sweep or speech passes its frequency in a
// few blocks of 6 ms: it counts once it has been heard for 300 ms, with no gap of more than two blocks.
constexpr int CALLING_TONE_BLOCKS = 300 * CODEC_RATE_HZ / 1000 / BLOCK_SAMPLES;
constexpr uint32_t CALLING_GAP_TICKS = 2;

struct ToneCode {
    uint32_t tone;
    char code;
};

/// The first that is present is reported.
constexpr ToneCode TONE_CODES[] = {
    {TONE_REORDER, 'K'},      {TONE_BUSY, 'b'}, {TONE_RINGBACK, 'r'},         {TONE_BONG, '$'},
    {TONE_STUTTER_DIAL, 'i'}, {TONE_DIAL, 'd'}, {TONE_CALLING, DATA_CALLING}, {TONE_FAX_CALLING, FAX_CALLING},
};

bool EventsWanted()
{
    return !Voice().voiceSpeakerphone || Voice().settings.voiceEventsInSpeakerphone;
}

uint32_t SilenceTicks()
{
    return Voice().settings.voiceSilenceTime * TENTH_TICKS;
}

void ReportSilence(VoiceEventState& events)
{
    if (EventsWanted())
        VoiceSendCode(std::exchange(events.voiceSoundHeard, false) ? QUIET_AFTER_SOUND : SILENCE);
}

void SendDigit(VoiceEventState& events)
{
    VoiceSendCode(events.voiceLastDigit);
    events.voiceDigitRepeat = DIGIT_REPEAT_TICKS;
}

void FollowSound(VoiceEventState& events, bool sound)
{
    if (sound) {
        events.voiceRxHold = false;
        events.voiceSoundHeard = true;
        events.voiceSilenceTicks = 0;
    } else if (events.voiceSilenceTicks == 0) {
        events.voiceSilenceTicks = SilenceTicks();
    }
}

void ReportTone(VoiceEventState& events, uint32_t tones)
{
    const ToneCode* row = std::ranges::find_if(TONE_CODES, [=](const ToneCode& each) { return tones & each.tone; });
    if (row == std::end(TONE_CODES) || (row->code == events.voiceLastEvent && events.voiceEventGuard != 0))
        return;
    VoiceSendCode(events.voiceLastEvent = row->code);
    events.voiceEventGuard = EVENT_GUARD_TICKS;
    events.voiceRxHold = false;
}

/// The calling tones come for every block that holds them. Answers whether this one makes the tone last long enough.
bool CallingToneLasts(VoiceEventState& events, uint32_t tone)
{
    if (tone != events.callingTone || events.callingGapTicks == 0) {
        events.callingTone = tone;
        events.callingBlocks = 0;
    }
    events.callingGapTicks = CALLING_GAP_TICKS;
    return ++events.callingBlocks == CALLING_TONE_BLOCKS;
}

void MeasureCadence(VoiceEventState& events, uint32_t tones)
{
    const uint32_t before = std::exchange(events.voiceToneBits, tones);
    if (tones & ~before) {
        events.cadence = Cadence::TONE;
        events.voiceToneOnTicks = 1;
    } else if (before & ~tones) {
        if (Voice().settings.voiceToneReports) {
            const auto tenths = [](uint32_t ticks) { return (ticks + TENTH_TICKS / 2) / TENTH_TICKS; };
            const VoiceTextFrame frame;
            CtlPrintf("\r\nCPOF=%D\r\nCPON=%D\r\n", tenths(events.voiceToneOffTicks), tenths(events.voiceToneOnTicks));
        }
        events.cadence = Cadence::PAUSE;
        events.voiceToneOffTicks = 0;
    }
}

} // namespace

VoiceTextFrame::VoiceTextFrame() : framed(CtlIsClass(ServiceClass::VOICE))
{
    if (framed)
        VoiceSendCode(TEXT_BEGINS);
}

VoiceTextFrame::~VoiceTextFrame()
{
    if (framed)
        VoiceSendCode(TEXT_ENDS);
}

void VoiceSendCode(char code)
{
    CtlSendShieldedCode(code);
}

void VoiceReportRingCadence(const char* name, int32_t ms)
{
    constexpr int32_t UNIT_MS = TENTH_TICKS * TICK_MS;
    RingState& ring = CtlRing();
    if (!ring.vdrEnabled)
        return;
    const VoiceTextFrame frame;
    CtlPrintf("\r\n%s=%D\r\n", name, std::max(ms + UNIT_MS / 2, 0) / UNIT_MS);
    if (ring.ringResultDelay != 0)
        ring.ringResultDelay = ring.vdrReportTime * TENTH_TICKS;
}

void VoiceOnExtensionOffHook()
{
    VoiceSendCode(EXTENSION_OFF_HOOK);
}

void VoiceEvent(const StatusRecord& record)
{
    if (!EventsWanted())
        return;
    VoiceEventState& events = Voice().events;
    const auto value = record.Get<uint32_t>(1);
    switch (record.code) {
    case Status::DTMF_DIGIT:
        events.voiceLastDigit = static_cast<char>(value);
        events.voiceRxHold = true;
        VoiceSendCode(DIGIT_BEGINS);
        return SendDigit(events);
    case Status::DTMF_ENDED:
        events.voiceDigitRepeat = 0;
        events.voiceRxHold = false;
        return VoiceSendCode(DIGIT_ENDS);
    case Status::CALL_PROGRESS_TONE:
        // The calling tones come without word of the other tones, or of silence; they are reported here once they
        // have lasted, and not when the detector first names them as a modem signal.
        if (value & CALLING_TONES) {
            if (!CallingToneLasts(events, value))
                return;
        } else {
            FollowSound(events, value & TONE_NOT_QUIET);
            MeasureCadence(events, value & TIMED_TONES);
        }
        return ReportTone(events, value);
    default: break;
    }
}

void VoiceForgetTones()
{
    VoiceEventState& events = Voice().events;
    events = {.voiceSoundHeard = events.voiceSoundHeard};
}

void VoiceCommandEventsTick()
{
    VoiceEventState& events = Voice().events;
    CountDown(events.voiceEventGuard);
    CountDown(events.callingGapTicks);
    if (CountDown(events.voiceSilenceTicks)) {
        ReportSilence(events);
        events.voiceSilenceTicks = SilenceTicks();
    }
    if (CountDown(events.voiceDigitRepeat))
        SendDigit(events);
    events.voiceToneOnTicks += events.cadence == Cadence::TONE;
    events.voiceToneOffTicks += events.cadence == Cadence::PAUSE;
}

void VoiceTransmitEventsTick()
{
    CountDown(Voice().events.callingGapTicks);
}

void VoiceRecordingEventsTick()
{
    VoiceEventState& events = Voice().events;
    CountDown(events.callingGapTicks);
    if (CountDown(events.voiceSilenceTicks)) {
        events.voiceRxHold = true;
        ReportSilence(events);
    }
    if (CountDown(events.voiceDigitRepeat))
        SendDigit(events);
}
