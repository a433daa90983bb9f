// DTMF, FSK and V.8 against the independent far end, through AT commands.
#include "link/v8bis/v8bis.h"
#include "tests/interop/peer.h"
#include "tests/support/tones.h"
#include "tests/support/two_modems.h"

namespace {

using namespace Modulation;
using enum Role;

constexpr char EVERY_KEY[] = "123456789*0#ABCD";

TEST(PeerDtmf, DecodesEveryDigitDialledAfterDialTone)
{
    PeerCall call;
    const Owned<dtmf_rx_state_t> decoder(dtmf_rx_init(nullptr, nullptr, nullptr), dtmf_rx_free);
    call.peer = [&](Samples rx, Samples) { dtmf_rx(decoder.get(), rx.data(), Count(rx)); };
    call.modem.jack.Inject(Tones({{350, -18}, {440, -18}}, 3));
    call.modem.Send(std::string("ATX4DT") + EVERY_KEY + ";\r");
    ASSERT_TRUE(call.Await("OK\r\n", 10)) << call.modem.received;

    char digits[32]{};
    dtmf_rx_get(decoder.get(), digits, 31);
    EXPECT_STREQ(digits, EVERY_KEY);
}

TEST(PeerDtmf, EveryDigitIsHeardOnce)
{
    sim::CoreHost host({.controller = false});
    host.Post(Message::START_CALL_PROGRESS, 1);
    const Owned<dtmf_tx_state_t> keypad(dtmf_tx_init(nullptr), dtmf_tx_free);
    const std::string keys = EVERY_KEY + std::string("11");
    dtmf_tx_put(keypad.get(), keys.data(), Count(keys));
    std::vector<Sample> signal(3 * CODEC_RATE_HZ);
    dtmf_tx(keypad.get(), signal.data(), Count(signal));
    Play(host, signal);

    std::string heard;
    for (const StatusRecord& status : host.statuses)
        if (status.code == Status::DTMF_DIGIT)
            heard += status.Get<char>(1);
    EXPECT_EQ(heard, keys);
    EXPECT_EQ(host.Seen(Status::DTMF_ENDED), Count(keys));
}

struct FskCase {
    const char* name;
    const char* settings;
    int callerChannel, answererChannel; ///< the peer's
    double seconds;                     ///< for 2 kB the slower way
};

constexpr FskCase FSK_CASES[] = {
    {"V21", "\\N0+MS=V21,0", FSK_V21CH1, FSK_V21CH2, 70},
    {"Bell103", "\\N0+MS=B103,0", FSK_BELL103CH2, FSK_BELL103CH1, 70},
    {"V23", "\\N0+MS=V23C,0", FSK_V23CH2, FSK_V23CH1, 280},
};

/// The library's FSK with start-stop characters, which sends marks until it has something to say.
struct PeerFsk {
    PeerFsk(int sends, int hears)
        : uart(async_rx_init(nullptr, 8, ASYNC_PARITY_NONE, 1, false, TakeCharacter, this), async_rx_free),
          tx(fsk_tx_init(nullptr, &preset_fsk_specs[sends], NextBit, this), fsk_tx_free),
          rx(fsk_rx_init(nullptr, &preset_fsk_specs[hears], FSK_FRAME_MODE_ASYNC, async_rx_put_bit, uart.get()),
             fsk_rx_free)
    {
        fsk_rx_signal_cutoff(rx.get(), -43);
    }

    void operator()(Samples in, Samples out)
    {
        fsk_rx(rx.get(), in.data(), Count(in));
        fsk_tx(tx.get(), out.data(), Count(out));
    }

    static int NextBit(void* self)
    {
        PeerFsk& peer = *static_cast<PeerFsk*>(self);
        if (peer.bitsSent == 10 * peer.toSend.size())
            return 1;
        const int character = uint8_t(peer.toSend[peer.bitsSent / 10]) << 1 | 0x200;
        return character >> peer.bitsSent++ % 10 & 1;
    }

    static void TakeCharacter(void* self, int character)
    {
        if (character >= 0)
            static_cast<PeerFsk*>(self)->received += char(character);
    }

    Owned<async_rx_state_t> uart;
    Owned<fsk_tx_state_t> tx;
    Owned<fsk_rx_state_t> rx;
    std::string toSend, received;
    size_t bitsSent = 0;
};

struct Fsk : testing::TestWithParam<FskCase> {};

TEST_P(Fsk, CarriesDataBetweenTwoModems)
{
    TwoModems modems({.lossDb = 25, .snrDb = 18, .clockOffsetPpm = 100, .shiftHz = 5});
    const std::string settings = std::string("AT") + GetParam().settings;
    ASSERT_TRUE(modems.Connect(settings, settings));
    modems.clock.Run(2);
    modems.caller.Take();
    modems.answerer.Take();
    EXPECT_TRUE(modems.Transfer(2048, GetParam().seconds));
}

TEST_P(Fsk, CarriesDataToAndFromThePeerInBothRoles)
{
    const FskCase& c = GetParam();
    for (const Role role : {CALLING, ANSWERING}) {
        SCOPED_TRACE(role == CALLING ? "calling" : "answering");
        // The peer has no channel filters, so it must not hear much of itself.
        PeerCall call({.lossDb = 10, .nearEchoDb = 36});
        call.Begin(c.settings, role);
        PeerFsk peer =
            role == CALLING ? PeerFsk(c.answererChannel, c.callerChannel) : PeerFsk(c.callerChannel, c.answererChannel);
        call.peer = std::ref(peer);
        ASSERT_TRUE(call.Await("CONNECT", 15)) << call.modem.received;
        call.clock.Run(2);
        call.modem.Take();
        peer.received.clear();

        const std::string ours = RandomBytes(2048, 1);
        call.modem.Send(ours);
        peer.toSend = RandomBytes(2048, 2);
        call.clock.RunUntil([&] { return std::min(peer.received.size(), call.modem.received.size()) >= 2048; },
                            c.seconds);
        EXPECT_TRUE(peer.received == ours) << peer.received.size();
        EXPECT_TRUE(call.modem.received == peer.toSend) << call.modem.received.size();
    }
}

INSTANTIATE_TEST_SUITE_P(, Fsk, testing::ValuesIn(FSK_CASES), [](const auto& test) { return test.param.name; });

TEST(PeerV8, BothRolesSettleOnTheBestCommonModulation)
{
    const struct {
        unsigned peerOffers;
        ModulationMask chosen;
        unsigned peerSees;
    } cases[] = {
        {V8_MOD_V34 | V8_MOD_V32 | V8_MOD_V21, V34, V8_MOD_V34},
        {V8_MOD_V32 | V8_MOD_V22 | V8_MOD_V21, V32, V8_MOD_V32},
        {V8_MOD_V22 | V8_MOD_V21, V22, V8_MOD_V22},
        {V8_MOD_V21, V21, V8_MOD_V21},
        {V8_MOD_V26TER, NONE, 0},
        {V8_MOD_V90 | V8_MOD_V34, V90, V8_MOD_V90},
    };
    for (const auto& c : cases) {
        for (const Role role : {CALLING, ANSWERING}) {
            SCOPED_TRACE(testing::Message() << "row " << &c - cases << (role == CALLING ? ", calling" : ", answering"));
            PeerCall call({.nearEchoDb = 30});
            call.Begin("", role);

            v8_parms_t offer{.modem_connect_tone = MODEM_CONNECT_TONES_ANSAM_PR,
                             .call_function = V8_CALL_V_SERIES,
                             .modulations = c.peerOffers,
                             .protocol = V8_PROTOCOL_LAPM_V42,
                             .nsf = -1,
                             .t66 = -1};
            if (c.chosen == V90) {
                offer.pstn_access = V8_PSTN_ACCESS_DCE_ON_DIGITAL;
                offer.pcm_modem_availability = V8_PSTN_PCM_MODEM_V90_V92_DIGITAL;
            }
            struct Outcome {
                v8_parms_t offer, result;
            } outcome{offer};
            const auto onResult = [](void* user, v8_parms_t* result) {
                Outcome& seen = *static_cast<Outcome*>(user);
                // An answering application narrows the caller's menu to what it offers itself.
                if (result->status == V8_STATUS_V8_OFFERED) {
                    result->modulations &= seen.offer.modulations;
                    result->pstn_access = seen.offer.pstn_access;
                    result->pcm_modem_availability = seen.offer.pcm_modem_availability;
                }
                seen.result = *result;
            };
            const Owned<v8_state_t> v8(v8_init(nullptr, role == ANSWERING, &offer, onResult, &outcome), v8_free);
            call.peer = [&](Samples rx, Samples tx) {
                v8_rx(v8.get(), rx.data(), Count(rx));
                v8_tx(v8.get(), tx.data(), Count(tx));
            };

            const auto finished = [&] { return call.modem.Last(Status::TRAINING, Training::V8_FINISHED); };
            ASSERT_TRUE(call.clock.RunUntil(finished, 6));
            EXPECT_EQ(finished()->Get<ModulationMask>(2), c.chosen);
            call.clock.Run(0.5);
            EXPECT_EQ(outcome.result.status, V8_STATUS_V8_CALL);
            EXPECT_EQ(outcome.result.modulations & c.peerSees, c.peerSees);
            if (c.chosen == NONE) {
                EXPECT_TRUE(call.Await("NO CARRIER", 3));
            }
        }
    }
}

TEST(PeerAutomode, ACallerKnowsV22sUnscrambledOnesOnASlopingLine)
{
    for (const int guard : {V22BIS_GUARD_TONE_NONE, V22BIS_GUARD_TONE_550HZ, V22BIS_GUARD_TONE_1800HZ}) {
        PeerCall call({.lossDb = 20, .snrDb = 25, .slopeDb = 8});
        call.Begin("", CALLING);
        const auto mark = [](void*) { return 1; };
        const Owned<v22bis_state_t> v22(v22bis_init(
                                            nullptr, 2400, guard, false, mark, nullptr, [](void*, int) {}, nullptr),
                                        v22bis_free);
        call.peer = [&](Samples, Samples tx) { v22bis_tx(v22.get(), tx.data(), Count(tx)); };
        const auto trying = [&] {
            const StatusRecord* last = call.modem.Last(Status::TRAINING, Training::AUTOMODE_TRYING);
            return last && last->Get<ModulationMask>(2) == V22;
        };
        EXPECT_TRUE(call.clock.RunUntil(trying, 5)) << guard;
    }
}

/// Runs of ones that come before an HDLC flag, as the library's V.21 receiver hears them, past its first flag.
std::vector<int> OnesBeforeFlags(ConstSamples line)
{
    struct Bits {
        std::string bits;
        static void Take(void* self, int bit)
        {
            if (bit >= 0)
                static_cast<Bits*>(self)->bits += char('0' + bit);
        }
    } heard;
    const Owned<fsk_rx_state_t> rx(
        fsk_rx_init(nullptr, &preset_fsk_specs[FSK_V21CH1], FSK_FRAME_MODE_SYNC, Bits::Take, &heard), fsk_rx_free);
    std::vector<Sample> copy(line.begin(), line.end());
    fsk_rx(rx.get(), copy.data(), Count(copy));

    std::vector<int> runs;
    constexpr std::string_view FLAG = "01111110";
    for (size_t at = heard.bits.find(FLAG); at != std::string::npos; at = heard.bits.find(FLAG, at + 1)) {
        size_t ones = 0;
        while (ones < at && heard.bits[at - 1 - ones] == '1')
            ++ones;
        if (ones > 6)
            runs.push_back(int(ones));
    }
    return runs;
}

// Whether the second frame was queued with the first or given once the first had gone.
TEST(PeerFsk, AV8bisFrameThatFollowsAnotherOpensWith32Ones)
{
    constexpr int PREAMBLE_ONES = 32;
    const std::vector<uint8_t> first{0x22, 0x81, 0x80, 0x80, 0xC0}, second{0x24}, third{0x25, 0xFF};
    for (const bool together : {true, false}) {
        SCOPED_TRACE(together ? "queued together" : "one after the other");
        sim::CoreHost host({.controller = false});
        const V8bisRecord capabilities{};
        ASSERT_TRUE(host.Post(Message::START_V8BIS, V8BIS_INITIATING, V8bisOption::HOST_MODE, &capabilities));
        ASSERT_TRUE(host.Post(Message::CONTROL_V8BIS, 0, first.data(), Count(first), second.data(),
                              together ? Count(second) : 0));
        std::vector<Sample> line(3 * CODEC_RATE_HZ), silence(BLOCK_SAMPLES);
        bool secondGiven = together;
        for (size_t at = 0; at + BLOCK_SAMPLES <= line.size(); at += BLOCK_SAMPLES) {
            host.Process(silence, Samples{line}.subspan(at, BLOCK_SAMPLES));
            if (!secondGiven && host.Seen(Status::A8T_FINISHED))
                secondGiven =
                    host.Post(Message::CONTROL_V8BIS, 0, second.data(), Count(second), third.data(), Count(third));
        }
        EXPECT_EQ(OnesBeforeFlags(line), std::vector<int>(together ? 2 : 3, PREAMBLE_ONES));
    }
}

/// The library's V.8 answerer, whose ANSam goes on from a generator of its own under the first `overlapMs` of JM, as
/// an answerer's may that starts JM before its tone has died away. Its signal leaves a few blocks late, so that JM's
/// start is known before JM is sent.
struct OverlappingAnswerer {
    OverlappingAnswerer(double overlapMs, double toneDb)
        : overlap(std::lround(overlapMs * 8)), gain(std::pow(10, toneDb / 20))
    {}

    void operator()(Samples rx, Samples tx)
    {
        v8_rx(v8.get(), rx.data(), Count(rx));
        std::vector<Sample> made(tx.size());
        v8_tx(v8.get(), made.data(), Count(tx));
        late.insert(late.end(), made.begin(), made.end());
        std::copy_n(late.begin(), tx.size(), tx.begin());
        late.erase(late.begin(), late.begin() + Count(tx));
        if (jmStart < 0 && sent > TONE_STEADY)
            FindJm(Count(tx));
        if (jmStart >= 0 && sent + Count(tx) > jmStart && sent < jmStart + overlap) {
            std::vector<Sample> tone(tx.size());
            modem_connect_tones_tx(ansam.get(), tone.data(), Count(tx));
            for (size_t i = 0; i < tx.size(); ++i)
                tx[i] = Sample(std::clamp<long>(tx[i] + std::lround(tone[i] * gain), INT16_MIN, INT16_MAX));
        }
        sent += Count(tx);
    }

    /// JM has begun when three blocks in a row hold little of 2100 Hz; a phase reversal of ANSam spoils only one.
    void FindJm(int block)
    {
        double re = 0, im = 0, energy = 0;
        for (size_t i = late.size() - block; i < late.size(); ++i) {
            const double w = 2 * std::numbers::pi * 2100 * double(sent + block + int64_t(i)) / 8000;
            re += late[i] * std::cos(w);
            im += late[i] * std::sin(w);
            energy += double(late[i]) * late[i];
        }
        toneless = energy > 0 && 2 * (re * re + im * im) < 0.3 * block * energy ? toneless + 1 : 0;
        if (toneless == 3)
            jmStart = sent + block + Count(late) - 3 * block;
    }

    static constexpr int64_t TONE_STEADY = 8000;
    static constexpr int DELAY = 3 * 96;

    v8_parms_t offer{.modem_connect_tone = MODEM_CONNECT_TONES_ANSAM_PR,
                     .call_function = V8_CALL_V_SERIES,
                     .modulations = V8_MOD_V34 | V8_MOD_V32 | V8_MOD_V21,
                     .protocol = V8_PROTOCOL_LAPM_V42,
                     .nsf = -1,
                     .t66 = -1};
    Owned<v8_state_t> v8{v8_init(nullptr, false, &offer, Narrow, &offer), v8_free};
    Owned<modem_connect_tones_tx_state_t> ansam{modem_connect_tones_tx_init(nullptr, MODEM_CONNECT_TONES_ANSAM_PR),
                                                modem_connect_tones_tx_free};
    std::vector<Sample> late = std::vector<Sample>(DELAY);
    int64_t overlap, sent = 0, jmStart = -1;
    double gain;
    int toneless = 0;

    static void Narrow(void* user, v8_parms_t* result)
    {
        if (result->status == V8_STATUS_V8_OFFERED)
            result->modulations &= static_cast<v8_parms_t*>(user)->modulations;
    }
};

// A real answerer's ANSam still on under the first bits of its JM once cost a JM. Here the tone goes on under JM's
// preamble and sync, its first octets, or all of the first JM at the answerer's own level, and under the first two 6 dB
// above it: the caller must hear JM as soon as it does without the tone.
TEST(PeerV8, AJmThatBeginsUnderTheAnswerToneIsHeardAtOnce)
{
    constexpr struct {
        double overlapMs, toneDb;
    } CASES[] = {{0, 0}, {35, 0}, {100, 0}, {600, 0}, {35, 6}, {100, 6}};
    for (uint32_t seed = 1; seed <= 4; ++seed) {
        std::optional<int64_t> alone;
        for (const auto& [overlapMs, toneDb] : CASES) {
            SCOPED_TRACE(testing::Message()
                         << "seed " << seed << ", tone " << overlapMs << " ms at +" << toneDb << " dB");
            PeerCall call({.snrDb = 25, .nearEchoDb = 30, .seed = seed});
            call.Begin("", CALLING);
            OverlappingAnswerer answerer(overlapMs, toneDb);
            call.peer = std::ref(answerer);
            const auto jm = [&] { return call.modem.Seen(Status::TRAINING, Training::V8_JM_DETECTED); };
            ASSERT_TRUE(call.clock.RunUntil(jm, 6));
            ASSERT_GE(answerer.jmStart, 0);
            const int64_t heardAfter = answerer.sent - answerer.jmStart;
            if (!alone)
                alone = heardAfter;
            // Within a block or two of that; a lost JM costs a whole repetition, about 230 ms.
            EXPECT_LE(heardAfter, *alone + 2 * 96);
        }
    }
}

} // namespace
