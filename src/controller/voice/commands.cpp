// The +V commands (TIA IS-101).
#include "controller/call/ring.h"
#include "controller/caller_id/caller_id.h"
#include "controller/voice/session.h"

namespace {

using Settings = VoiceSettings;

constexpr uint32_t MAX_RING_DELAY = 60;

bool InVoiceClass()
{
    return CtlIsClass(ServiceClass::VOICE);
}

bool IsSensitivity(uint32_t code)
{
    return code == 0 || (code >= LOWEST_SENSITIVITY && code <= HIGHEST_SENSITIVITY);
}

/// The three forms of a command with one value. `set` answers whether it took the value.
template <typename Set>
bool AtNumber(CommandLine& line, uint32_t current, const char* range, Set set)
{
    if (line.Accept("?"))
        return AtReply("\r\n%D\r\n", current);
    if (line.Accept("=?"))
        return AtReply("\r\n%s\r\n", range);
    return line.Accept("=") && set(AtParseNumber(line));
}

/// A setting of 0, or from `lowest` to `highest`.
struct Range {
    const char* text;
    uint32_t highest;
    uint32_t lowest = 0;
};

constexpr Range TX_GAINS{"(0,126-130)", HIGHEST_TX_GAIN, LOWEST_GAIN};
constexpr Range RX_GAINS{"(0,126-133)", HIGHEST_RX_GAIN, LOWEST_GAIN};
constexpr Range INACTIVITY_TIMES{"(0-600)", 600};
constexpr Range RINGBACK_TIMES{"(0-255)", 255};
constexpr Range TONE_TIMES{"(0-200)", 200};
constexpr Range BARE_FLAG{"0,1", 1};
constexpr Range FLAG{"(0,1)", 1};

template <uint32_t Settings::*Field, const Range& Allowed>
bool AtSetting(CommandLine& line)
{
    return AtNumber(line, Voice().settings.*Field, Allowed.text, [](uint32_t value) {
        if (value != 0 && (value < Allowed.lowest || value > Allowed.highest))
            return false;
        Voice().settings.*Field = value;
        return true;
    });
}

bool AtSilenceDetection(CommandLine& line)
{
    Settings& settings = Voice().settings;
    if (line.Accept("?"))
        return AtReply("\r\n%D,%D\r\n", settings.voiceSensitivity, settings.voiceSilenceTime);
    if (line.Accept("=?"))
        return AtReply("\r\n(0,122-148),(0-255)\r\n");
    if (!InVoiceClass() || !line.Accept("="))
        return false;

    const uint32_t asked = AtParseNumber(line);
    const uint32_t sensitivity = asked == 0 ? 0 : std::max(asked, LOWEST_SENSITIVITY);
    if (!IsSensitivity(sensitivity) || !line.Accept(","))
        return false;
    const uint32_t time = AtParseNumber(line);
    if (time > UINT8_MAX)
        return false;
    settings.voiceSilenceTime = time;
    Voice().events.voiceSilenceTicks = 0;
    if (time != 0)
        VoiceSetSensitivity(settings.voiceSensitivity = sensitivity);
    return true;
}

struct SampleFormat {
    uint32_t code;
    uint32_t otherCode;
    SampleCoding coding;
    const char* description;
};

constexpr SampleFormat FORMATS[] = {
    {0, 129, SampleCoding::LINEAR_16, "0,\"Signed PCM\",16,0"},
    {4, 131, SampleCoding::MU_LAW, "4,\"G.711U\",8,0"},
    {5, 130, SampleCoding::A_LAW, "5,\"G.711A\",8,0"},
    {132, 132, SampleCoding::IMA_ADPCM, "132,\"IMA ADPCM\",4,0"},
    {128, 128, SampleCoding::UNSIGNED_8, "0,\"Signed PCM\",8,0"},
};

bool AtSampleFormat(CommandLine& line)
{
    Settings& settings = Voice().settings;
    if (line.Accept("?")) {
        const SampleFormat* format = std::ranges::find(FORMATS, settings.voiceCompression, &SampleFormat::coding);
        return AtReply("\r\n%s,%D,%D,0\r\n", format->description, CODEC_RATE_HZ, settings.voiceSilenceSens);
    }
    if (line.Accept("=?")) {
        for (const SampleFormat& format : FORMATS) {
            if (format.coding != SampleCoding::UNSIGNED_8)
                CtlPrintf("\r\n%s,%D,(0,122-148),0", format.description, CODEC_RATE_HZ);
        }
        return true;
    }
    if (!line.Accept("="))
        return false;

    const uint32_t code = AtParseNumber(line);
    const SampleFormat* format = std::ranges::find_if(
        FORMATS, [=](const SampleFormat& each) { return code == each.code || code == each.otherCode; });
    if (format == std::end(FORMATS))
        return false;
    if (line.Accept(",")) {
        const auto [rate, sensitivity, expansion] = AtParseValues(line, CODEC_RATE_HZ, Settings{}.voiceSilenceSens, 0);
        if (rate != CODEC_RATE_HZ || !IsSensitivity(sensitivity) || expansion != 0)
            return false;
        settings.voiceSilenceSens = sensitivity;
    }
    settings.voiceCompression = format->coding;
    return true;
}

bool AtRingCadence(CommandLine& line)
{
    RingState& ring = CtlRing();
    if (line.Accept("?"))
        return AtReply("\r\n%D,%D\r\n", ring.vdrEnabled, ring.vdrReportTime);
    if (line.Accept("=?"))
        return AtReply("\r\n(0,1),(0-60)\r\n");
    if (!line.Accept("="))
        return false;
    const auto [enabled, delay] = AtParseValues(line, 0, OMITTED);
    if (enabled > 1 || delay > MAX_RING_DELAY)
        return false;
    ring.vdrEnabled = enabled;
    ring.vdrReportTime = static_cast<int32_t>(delay);
    return true;
}

bool AtLineSelection(CommandLine& line)
{
    constexpr const char* SELECTIONS = "0,\"\",00000000,00000000,023C1278\r\n"
                                       "1,\"T\",00800000,003C1630,023C1278\r\n"
                                       "3,\"LT\",00800000,003C1630,023C1278\r\n"
                                       "5,\"SLT\",00800000,003C1630,023C1278\r\n";
    if (line.Accept("=?"))
        return AtReply("\r\n") && AtReply(SELECTIONS);
    const VoiceLine current = Voice().voiceSpeakerphone ? VoiceLine::SPEAKERPHONE : Voice().voiceLine;
    return AtNumber(line, Raw(current), nullptr, [](uint32_t label) {
        using enum VoiceLine;
        const VoiceLine wanted{label};
        return (wanted == NONE || wanted == TELCO || wanted == WITH_HANDSET || wanted == WITH_SPEAKER) &&
               VoiceSelectLine(wanted);
    });
}

bool AtSpeakerphone(CommandLine& line)
{
    return AtNumber(line, Voice().voiceSpeakerphone, "(0,1)", [](uint32_t on) {
        return on <= 1 && InVoiceClass() && setting::SPEAKERPHONE_ALLOWED.IsOn() && VoiceSwitchSpeakerphone(on);
    });
}

bool AtSpeakerphoneGain(CommandLine& line, uint32_t& gain)
{
    return AtNumber(line, gain, "(0,255)", [&gain](uint32_t value) {
        if (value > UINT8_MAX)
            return false;
        gain = value;
        VoiceSendSpeakerphoneGains();
        return true;
    });
}

bool AtDuplex(CommandLine& line)
{
    uint32_t& duplex = Voice().settings.voiceDuplex;
    return AtNumber(line, duplex, "0,1", [&duplex](uint32_t value) {
        if (value > 1 || !Dispatch(Message::MUTE_SPEAKERPHONE, value))
            return false;
        duplex = value;
        return true;
    });
}

bool AtTrainSpeakerphone(CommandLine&)
{
    return Voice().voiceSpeakerphone && Dispatch(Message::RESTART_SPEAKERPHONE);
}

bool AtInitialise(CommandLine&)
{
    VoiceRestoreDefaults();
    if (Voice().voiceSpeakerphone)
        VoiceSwitchSpeakerphone(false);
    VoiceSetSensitivity(Voice().settings.voiceSensitivity);
    return true;
}

bool AtRepeatCallerId(CommandLine& line)
{
    constexpr uint32_t FORMATTED = 1;
    if (line.Accept("=?"))
        return AtReply("\r\n(0,1)\r\n");
    const uint32_t otherForm = line.Accept("=") ? AtParseNumber(line) : 0;
    if (otherForm > 1)
        return false;
    CidReportToDte((setting::CALLER_ID.Get() & FORMATTED) != otherForm);
    return true;
}

constexpr Command COMMANDS[] = {
    {"VGT", AtSetting<&Settings::voiceTxGain, TX_GAINS>},
    {"VGR", AtSetting<&Settings::voiceRxGain, RX_GAINS>},
    {"VIT", AtSetting<&Settings::voiceInactivity, INACTIVITY_TIMES>},
    {"VRA", AtSetting<&Settings::voiceRingbackGone, RINGBACK_TIMES>},
    {"VRN", AtSetting<&Settings::voiceRingbackNever, RINGBACK_TIMES>},
    {"VTD", AtSetting<&Settings::voiceToneDuration, TONE_TIMES>},
    {"VDT", AtSetting<&Settings::voiceToneReports, BARE_FLAG>},
    {"VNH", AtSetting<&Settings::voiceNoHangup, BARE_FLAG>},
    {"VEM", AtSetting<&Settings::voiceEventsInSpeakerphone, FLAG>},
    {"VSD", AtSilenceDetection},
    {"VSM", AtSampleFormat},
    {"VDR", AtRingCadence},
    {"VLS", AtLineSelection},
    {"VIP", AtInitialise},
    {"VRID", AtRepeatCallerId},
    {"VTX", [](CommandLine&) { return VoiceStartTransfer(CtlState::VOICE_TRANSMIT); }},
    {"VRX", [](CommandLine&) { return VoiceStartTransfer(CtlState::VOICE_RECEIVE); }},
    {"VTR", [](CommandLine&) { return VoiceStartTransfer(CtlState::VOICE_DUPLEX); }},
    {"VTS", VoicePlayTones},
    {"VSP", AtSpeakerphone},
    {"VGM", [](CommandLine& line) { return AtSpeakerphoneGain(line, Voice().settings.voiceMicGain); }},
    {"VGS", [](CommandLine& line) { return AtSpeakerphoneGain(line, Voice().settings.voiceSpeakerGain); }},
    {"VDX", AtDuplex},
    {"VTA", AtTrainSpeakerphone},
    {"VTH", AtTrainSpeakerphone},
};

} // namespace

std::span<const Command> VoiceCommands()
{
    return COMMANDS;
}
