// Class 8: speech between two modems, the events that come with it, and the settings.
#include "signal/voice/adpcm.h"
#include "tests/support/two_modems.h"

#include <gmock/gmock.h>
#include <numbers>
#include <spandsp.h>

using namespace std::string_literals;
using testing::EndsWith;
using testing::HasSubstr;

namespace {

const std::string CONNECT = "\r\nCONNECT\r\n";
const std::string OK = "\r\nOK\r\n";
const std::string REFUSED = "\r\nERROR\r\n";
using Sound = std::vector<Sample>;

/// A gliding vowel.
Sound Speech(double seconds)
{
    Sound sound(size_t(seconds * CODEC_RATE_HZ));
    for (size_t n = 0; n < sound.size(); ++n) {
        const double t = double(n) / CODEC_RATE_HZ, phase = 2 * std::numbers::pi * (150 * t + 20 * t * t);
        sound[n] =
            Sample(3000 * (std::sin(3 * phase) + std::sin(4 * phase) + std::sin(5 * phase) + std::sin(7 * phase)));
    }
    return sound;
}

/// The independent library's codec for a +VSM format. It packs ADPCM with the first sample in the high half.
struct PeerCodec {
    int format;

    std::string Encode(const Sound& sound) const
    {
        std::string bytes;
        if (format == 132) {
            bytes.resize(sound.size() + 4);
            const auto state = Adpcm();
            bytes.resize(
                ima_adpcm_encode(state.get(), reinterpret_cast<uint8_t*>(bytes.data()), sound.data(), Count(sound)));
            return Swapped(bytes);
        }
        for (const Sample x : sound) {
            bytes += char(format == 4     ? linear_to_ulaw(x)
                          : format == 5   ? linear_to_alaw(x)
                          : format == 128 ? x / 256 + 128
                                          : x);
            if (format == 0)
                bytes += char(x >> 8);
        }
        return bytes;
    }

    Sound Decode(const std::string& bytes) const
    {
        Sound sound;
        if (format == 132) {
            sound.resize(2 * bytes.size());
            ima_adpcm_decode(Adpcm().get(), sound.data(), reinterpret_cast<const uint8_t*>(Swapped(bytes).data()),
                             Count(bytes));
            return sound;
        }
        for (size_t i = 0; i + 1 < bytes.size(); i += format == 0 ? 2 : 1) {
            const uint8_t byte = bytes[i];
            sound.push_back(Sample(format == 4     ? ulaw_to_linear(byte)
                                   : format == 5   ? alaw_to_linear(byte)
                                   : format == 128 ? (byte - 128) * 256
                                                   : byte | bytes[i + 1] << 8));
        }
        return sound;
    }

    static std::unique_ptr<ima_adpcm_state_t, int (*)(ima_adpcm_state_t*)> Adpcm()
    {
        return {ima_adpcm_init(nullptr, IMA_ADPCM_DVI4, 1), ima_adpcm_free};
    }

    static std::string Swapped(std::string bytes)
    {
        for (char& byte : bytes)
            byte = char(std::rotl(uint8_t(byte), 4));
        return bytes;
    }
};

std::string Shielded(const std::string& bytes)
{
    std::string shielded;
    for (const char byte : bytes)
        shielded.append(byte == '\x10' ? 2 : 1, byte);
    return shielded;
}

struct Unshielded {
    explicit Unshielded(const std::string& stream)
    {
        for (size_t i = 0; i < stream.size(); ++i) {
            const bool code = stream[i] == '\x10' && stream[++i] != '\x10';
            (code ? codes : data) += stream[i];
        }
    }

    std::string data, codes;
};

/// The best normalised correlation of a stretch of `sent` with any stretch of `heard`.
double Likeness(const Sound& sent, const Sound& heard)
{
    const ConstSamples probe = ConstSamples{sent}.subspan(sent.size() / 2, 800);
    double best = 0;
    for (size_t at = 0; at + probe.size() <= heard.size(); ++at) {
        int64_t both = 0, ours = 0, theirs = 1;
        for (size_t i = 0; i < probe.size(); ++i) {
            both += probe[i] * heard[at + i];
            ours += probe[i] * probe[i];
            theirs += heard[at + i] * heard[at + i];
        }
        best = std::max(best, std::abs(double(both)) / std::sqrt(double(ours) * double(theirs)));
    }
    return best;
}

struct VoiceCall : TwoModems {
    explicit VoiceCall(const sim::LineSettings& line = {}) : TwoModems(line)
    {
        exchange.Lease(caller.jack, answerer.jack);
        for (sim::LineModem* modem : {&caller, &answerer})
            EXPECT_THAT(Command(*modem, "ATE0+FCLASS=8;+VLS=1"), EndsWith(OK));
        clock.Run(1);
    }

    std::string Finish(sim::LineModem& modem, const std::string& bytes, double seconds = 5)
    {
        modem.Send(bytes);
        clock.RunUntil([&] { return modem.received.ends_with(OK); }, seconds);
        return modem.Take();
    }
};

TEST(Voice, SpeechPassesInEveryFormat)
{
    const Sound speech = Speech(1.5);
    for (const PeerCodec codec : {PeerCodec{0}, {4}, {5}, {128}, {132}}) {
        SCOPED_TRACE(codec.format);
        VoiceCall call;
        const std::string format = "AT+VSM=" + std::to_string(codec.format);
        ASSERT_EQ(call.Command(call.caller, format + ";+VTX"), CONNECT);
        const std::string first = call.Command(call.answerer, format + ";+VRX");
        ASSERT_TRUE(first.starts_with(CONNECT));
        const double start = call.clock.Now();
        EXPECT_EQ(call.Finish(call.caller, Shielded(codec.Encode(speech)) + "\x10\x03"), OK);
        EXPECT_NEAR(call.clock.Now() - start, 1.5, 0.05);

        const Unshielded recording(first.substr(CONNECT.size()) + call.Finish(call.answerer, "\x10!"));
        EXPECT_EQ(recording.codes, "\x03");
        EXPECT_GT(Likeness(speech, codec.Decode(recording.data)), 0.93);
    }
}

TEST(Voice, AdpcmAgreesWithThePeerBitForBit)
{
    Sound sound = Speech(0.5);
    for (const char noise : RandomBytes(4000, 1))
        sound.push_back(Sample(noise * 256));
    sound.resize(sound.size() + 500);
    const std::string bytes = PeerCodec{132}.Encode(sound);
    const Sound decoded = PeerCodec{132}.Decode(bytes);
    ASSERT_EQ(decoded.size(), sound.size());

    AdpcmState encoder{}, decoder{};
    for (size_t i = 0; i < sound.size(); ++i) {
        const uint8_t code = uint8_t(bytes[i / 2]) >> i % 2 * 4 & 15;
        ASSERT_EQ(VoiceEncodeAdpcm(encoder, sound[i]), code) << i;
        ASSERT_EQ(VoiceDecodeAdpcm(decoder, code), decoded[i]) << i;
    }
}

TEST(Voice, EachOfThePeersDigitsIsReportedOnceAndNoiseGivesNone)
{
    const std::string digits = "0123456789ABCD*#";
    VoiceCall call({.snrDb = 20});
    Sound sound(2 * CODEC_RATE_HZ);
    dtmf_tx_state_t* sender = dtmf_tx_init(nullptr);
    dtmf_tx_put(sender, digits.c_str(), -1);
    dtmf_tx(sender, sound.data(), Count(sound));
    dtmf_tx_free(sender);
    call.answerer.jack.Inject(sound);
    call.clock.Run(2);

    std::string expected;
    for (const char digit : digits)
        expected += "/"s + digit + "~";
    EXPECT_EQ(Unshielded(call.answerer.Take()).codes, expected);

    call.answerer.jack.SetSnr(-5);
    call.clock.Run(30);
    EXPECT_EQ(Unshielded(call.answerer.Take()).codes.find('/'), std::string::npos);
}

TEST(Voice, NeitherAPlainToneNorASweepIsTakenForATone)
{
    constexpr double SECONDS = 3, PEAK = 0.1 * 21660 * 1.414;
    for (const bool sweep : {false, true}) {
        VoiceCall call;
        Sound sound(size_t(SECONDS * CODEC_RATE_HZ));
        for (size_t i = 0; i < sound.size(); ++i) {
            // From 300 to 3000 Hz, or 440 Hz throughout.
            const double t = double(i) / CODEC_RATE_HZ, rise = sweep ? (3000 - 300) / SECONDS : 0;
            const double base = sweep ? 300 : 440;
            sound[i] = Sample(std::lround(PEAK * std::sin(2 * std::numbers::pi * (base * t + rise * t * t / 2))));
        }
        call.answerer.Take();
        for (int round = 0; round < 4; ++round) {
            call.answerer.jack.Inject(sound);
            call.clock.Run(SECONDS + 1);
        }
        const std::string codes = Unshielded(call.answerer.Take()).codes;
        for (const char tone : {'$', 'c', 'e', 'b', 'K', 'i'})
            EXPECT_EQ(codes.find(tone), std::string::npos) << (sweep ? "sweep: " : "440 Hz: ") << codes;
    }
}

TEST(Voice, AToneStringIsHeardWhileRecording)
{
    VoiceCall call;
    call.Command(call.answerer, "AT+VSD=128,10;+VRX");
    const double start = call.clock.Now();
    EXPECT_THAT(call.Command(call.caller, "AT+VTS=[1100,,50],{5,20},#"), EndsWith(OK));
    EXPECT_NEAR(call.clock.Now() - start, 1.2, 0.15);
    call.clock.Run(2);
    const Unshielded heard(call.Finish(call.answerer, "\x10\x1B"));
    EXPECT_THAT(heard.codes, testing::MatchesRegex("c+/555?~/###?#?~q\x03"));
    // Neither the digits nor the reported silence were recorded.
    EXPECT_NEAR(call.clock.Now() - start - double(heard.data.size()) / 2 / CODEC_RATE_HZ, 1, 0.2);

    EXPECT_THAT(call.Command(call.caller, "AT+VTS=1,[440"), EndsWith(REFUSED));
}

TEST(Voice, TransfersObeyTheDtesCodesAndItsAbsence)
{
    VoiceCall call;
    call.Command(call.caller, "AT+VGT=128;+VGR=132;+VIT=2;+VTR");
    EXPECT_THAT(call.Finish(call.caller, "\x10n\x10u\x10u\x10?\x10^"),
                testing::AllOf(HasSubstr("\x10XASTB=8189\x10."), EndsWith("\x10\x03" + OK)));
    EXPECT_EQ(call.Command(call.caller, "AT+VGT?;+VGR?"), "\r\n129\r\n\r\n133\r\n" + OK);

    // DLE SUB stands for two bytes, so this is 0.5 s of sound.
    std::string pairs;
    for (int i = 0; i < 4000; ++i)
        pairs += "\x10\x1A";
    call.Command(call.caller, "AT+VTX");
    const double start = call.clock.Now();
    call.caller.Send(pairs);
    ASSERT_TRUE(call.Await(call.caller, "\x10u", 1));
    EXPECT_NEAR(call.clock.Now() - start, 0.5, 0.03);
    EXPECT_THAT(call.Finish(call.caller, ""), EndsWith(OK));
    EXPECT_NEAR(call.clock.Now() - start, 2.05, 0.1);

    call.Command(call.caller, "AT+VRX");
    call.caller.reading = false;
    call.clock.Run(1);
    call.caller.reading = true;
    EXPECT_EQ(Unshielded(call.Finish(call.caller, "\x10!")).codes, "o\x03");
}

TEST(Voice, ADialledCallCountsAsAnsweredWhenRingbackStops)
{
    TwoModems call;
    call.Command(call.caller, "ATE0+FCLASS=8;+VRA=0");
    call.Command(call.answerer, "ATE0+FCLASS=8;+VDR=1,5");
    call.caller.Send("ATDT102\r");
    ASSERT_TRUE(call.Await(call.caller, "\x10r", 20));
    EXPECT_THAT(call.answerer.received, HasSubstr("\x10X\r\nDRON=20\r\n\x10.\r\nRING\r\n"));
    EXPECT_EQ(call.Command(call.answerer, "ATA"), OK);
    EXPECT_TRUE(call.Await(call.caller, OK, 30));
    EXPECT_TRUE(call.caller.jack.Connected());
    EXPECT_THAT(call.Command(call.caller, "AT+VLS?;+VLS=0;+FCLASS?"), EndsWith("\r\n3\r\n\r\n8\r\n" + OK));
    EXPECT_FALSE(call.caller.jack.OffHook());
}

TEST(Voice, ACallAnsweredLateIsJoined)
{
    for (const std::string answer : {"ATA", "AT+VLS=1"}) {
        TwoModems call;
        call.Command(call.caller, "ATE0+FCLASS=8");
        call.Command(call.answerer, "ATE0+FCLASS=8");
        call.caller.Send("ATDT102\r");
        for (int ring = 0; ring < 6; ++ring) {
            ASSERT_TRUE(call.Await(call.answerer, "\x10R", 20)) << answer << " ring " << ring;
            call.answerer.Take();
        }
        EXPECT_THAT(call.Command(call.answerer, answer), EndsWith(OK)) << answer;
        // Some 4.4 s of the longest pause between rings, +VRA and a margin after the end of the last ring.
        EXPECT_TRUE(call.Await(call.caller, OK, 11)) << answer << call.caller.received;
        EXPECT_TRUE(call.caller.jack.Connected()) << answer;
        EXPECT_TRUE(call.answerer.jack.Connected()) << answer;
    }
}

TEST(Voice, ACallCanGoOnAsFax)
{
    VoiceCall call;
    EXPECT_EQ(call.Command(call.answerer, "AT+FCLASS=1;A", 10), CONNECT);
}

TEST(Voice, Settings)
{
    const std::pair<std::string, std::string> dialogues[] = {
        {"+VSD=100,50;+VSD?;+VSD=128,0;+VSD?", "\r\n122,50\r\n\r\n122,0\r\n" + OK},
        {"+VSM=132;+VSM?", "\r\n132,\"IMA ADPCM\",4,0,8000,128,0\r\n" + OK},
        {"+VSM=131,8000,130;+VSM?", "\r\n4,\"G.711U\",8,0,8000,130,0\r\n" + OK},
        {"+VIT=5;+VDR=1,9;+VIP;+VIT?;+VDR?", "\r\n60\r\n\r\n0,0\r\n" + OK},
        {"+VGT=125", REFUSED},
        {"+VSM=4,7200", REFUSED},
        {"+VSD=128", REFUSED},
        {"+VDR=1", REFUSED},
        {"+VLS=2", REFUSED},
        {"+VDX=0", REFUSED},
        {"+VSP=1", REFUSED},
        {"+FCLASS=0;+VRX", REFUSED},
    };
    for (const auto& [line, reply] : dialogues) {
        sim::CoreHost host;
        host.Command("ATE0+FCLASS=8");
        EXPECT_EQ(host.Command("AT" + line), reply) << line;
    }
}

} // namespace
