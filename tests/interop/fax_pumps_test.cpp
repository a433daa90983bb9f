// V.27ter, V.29 and V.17 against the independent far end, bit for bit.
#include "tests/interop/peer_pumps.h"

namespace {

using enum FaxDirection;
using namespace Modulation;

constexpr uint32_t TONE = ModeOption::ECHO_PROTECTION_TONE;
constexpr uint32_t SHORT = ModeOption::V17_SHORT_TRAINING;

struct FaxLine : LeasedLine {
    explicit FaxLine(const sim::LineSettings& line) : LeasedLine(line)
    {
        first = std::ref(ours);
        second = std::ref(peer);
    }

    void Start(FaxDirection ourDirection, const FaxMode& mode, uint32_t options)
    {
        ours.StartFax(ourDirection, mode.modulation, mode.bps, options);
        peer.StartFax(ourDirection == TRANSMIT ? RECEIVE : TRANSMIT, mode.modulation, mode.bps, options);
    }

    PumpEnd ours;
    PeerFax peer;
};

struct FaxPump : testing::TestWithParam<FaxMode> {
    /// V.17 follows its long training with a short one.
    std::vector<uint32_t> Transmissions() const { return {TONE, GetParam().modulation == V17 ? SHORT : 0}; }
};

testing::AssertionResult PeerGetsEveryBit(FaxLine& line, const FaxMode& mode, uint32_t options, double seconds)
{
    line.Start(TRANSMIT, mode, options);
    line.clock.Run(seconds);
    line.ours.Post(Message::CLEARDOWN);
    EXPECT_TRUE(line.clock.RunUntil([&] { return line.ours.Seen(Status::CLEARDOWN); }, 0.2));
    line.ours.Post(Message::STOP_SERVICES);
    line.clock.Run(0.2);
    EXPECT_GT(Count(line.ours.sent), mode.bps / 4);
    const size_t delivered = line.peer.Delivered(line.ours), errors = line.peer.Errors(line.ours);
    if (delivered == line.ours.sent.size() && errors == 0)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << delivered << " of " << line.ours.sent.size() << " bits, " << errors
                                       << " wrong";
}

TEST_P(FaxPump, ThePeerReceivesEveryBit)
{
    FaxLine line({.clockOffsetPpm = 30});
    EXPECT_TRUE(PeerGetsEveryBit(line, GetParam(), TONE, 3));
    if (GetParam().modulation != V17) {
        EXPECT_TRUE(PeerGetsEveryBit(line, GetParam(), 0, 3));
        return;
    }

    // The library misses one short training in ten or so, its own as well as ours, at carrier phases that recur every
    // quarter turn; so this goes round the circle in an odd number of steps. A wrong training sequence would fail at
    // every phase, and one sent in another phase than the long training (it keeps what that taught it) at a third.
    constexpr int PHASES = 9;
    constexpr double CARRIER_PERIOD_MS = 1000.0 / 1800;
    int exact = 0;
    for (int phase = 0; phase < PHASES; ++phase) {
        FaxLine turned({.delayMs = 3 + CARRIER_PERIOD_MS * phase / PHASES, .clockOffsetPpm = 30});
        ASSERT_TRUE(PeerGetsEveryBit(turned, GetParam(), TONE, 2.2));
        exact += bool(PeerGetsEveryBit(turned, GetParam(), SHORT, 1));
    }
    EXPECT_GE(exact, PHASES - 2);
}

TEST_P(FaxPump, ReceivesEveryBitOfThePeersOnAPoorLine)
{
    for (const int sign : {1, -1}) {
        FaxLine line({.lossDb = 25,
                      .snrDb = GetParam().peerSnrDb + 5,
                      .clockOffsetPpm = 100.0 * sign,
                      .shiftHz = 7.0 * sign,
                      .slopeDb = 3.0 + 3 * sign});
        for (const uint32_t options : Transmissions()) {
            SCOPED_TRACE(testing::Message() << "sign " << sign << ", options " << options);
            line.Start(RECEIVE, GetParam(), options);
            line.clock.Run(4);
            line.peer.ending = true;
            EXPECT_TRUE(line.clock.RunUntil([&] { return line.ours.Seen(Status::CLEARDOWN); }, 0.5));
            EXPECT_EQ(line.ours.RxBps(), GetParam().bps);
            EXPECT_EQ(line.ours.Delivered(line.peer), line.peer.sent.size());
            EXPECT_EQ(line.ours.Errors(line.peer), 0u);
            line.ours.StartFax(RECEIVE, V21, 300);
            line.clock.Run(0.5);
        }
    }
}

TEST_P(FaxPump, RecoversFromLevelStepsAndADropOut)
{
    FaxLine line({.snrDb = 38, .clockOffsetPpm = 50, .shiftHz = 3});
    sim::Jack& jack = line.firstStation.jack;
    const std::pair<const char*, std::function<void()>> mishaps[] = {{"6 dB down", [&] { jack.SetLoss(21); }},
                                                                     {"6 dB up", [&] { jack.SetLoss(15); }},
                                                                     {"drop-out", [&] { jack.DropOut(0.05); }}};
    line.Start(RECEIVE, GetParam(), 0);
    line.clock.Run(3);
    for (const auto& [name, happen] : mishaps) {
        happen();
        line.clock.Run(3);
        EXPECT_TRUE(line.ours.EndsIntact(line.peer, 2 * GetParam().bps)) << name;
    }
    EXPECT_FALSE(line.ours.Seen(Status::CLEARDOWN));
}

// V.17 numbers no groups of symbols, but a short training must deliver the page at the bit that a long one does, so
// that it arrives on the octets it was sent on. The reversal falls anywhere in our groups as the delay and the clock
// vary; noise must not move the page either.
TEST(PeerFaxPump, APageAfterAShortTrainingArrivesOnTheOctetsItWasSentOn)
{
    for (const FaxMode& mode : std::span(FAX_MODES).last(4)) {
        for (int trial = 0; trial < 6; ++trial) {
            const double delayMs = 3 + 0.4 * trial / 6, ppm = trial % 2 ? -100 : 30;
            SCOPED_TRACE(testing::Message() << mode.Name() << ", " << delayMs << " ms, " << ppm << " ppm");
            FaxLine line({.snrDb = 30, .delayMs = delayMs, .clockOffsetPpm = ppm, .seed = uint32_t(trial + 1)});
            std::optional<size_t> longStart;
            for (const uint32_t options : {TONE, SHORT, SHORT, SHORT}) {
                line.Start(RECEIVE, mode, options);
                line.clock.Run(options == TONE ? 2.5 : 1.2);
                line.peer.ending = true;
                ASSERT_TRUE(line.clock.RunUntil([&] { return line.ours.Seen(Status::CLEARDOWN); }, 0.5));
                ASSERT_EQ(line.ours.Errors(line.peer), 0u);
                const size_t start = line.ours.received.find(line.peer.sent.substr(0, 48));
                ASSERT_NE(start, std::string::npos);
                EXPECT_EQ(start % 8, 0u);
                if (!longStart)
                    longStart = start;
                EXPECT_EQ(start, *longStart) << "after a short training";
                line.ours.StartFax(RECEIVE, V21, 300);
                line.clock.Run(0.3);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Peer, FaxPump, testing::ValuesIn(FAX_MODES), [](auto& test) { return test.param.Name(); });

/// The library's V.21 channel 2 sending HDLC flags, as a fax sender does before a T.30 frame.
struct PeerFlags {
    void operator()(Samples, Samples tx) { fsk_tx(v21.get(), tx.data(), Count(tx)); }

    static int NextBit(void* framer) { return hdlc_tx_get_bit(static_cast<hdlc_tx_state_t*>(framer)); }

    Owned<hdlc_tx_state_t> flags{hdlc_tx_init(nullptr, false, 1, false, nullptr, nullptr), hdlc_tx_free};
    Owned<fsk_tx_state_t> v21{fsk_tx_init(nullptr, &preset_fsk_specs[FSK_V21CH2], NextBit, flags.get()), fsk_tx_free};
};

TEST(PeerFaxPump, FlagsAreReportedWhileAPageIsAwaited)
{
    for (const FaxMode& mode : {FAX_MODES[1], FAX_MODES[4], FAX_MODES[8]}) {
        FaxLine line({});
        PeerFlags flags;
        line.second = std::ref(flags);
        line.ours.StartFax(RECEIVE, mode.modulation, mode.bps);
        line.clock.Run(0.5);
        EXPECT_TRUE(line.ours.Seen(Status::HDLC_PREAMBLE)) << mode.Name();
        EXPECT_FALSE(line.ours.Seen(Status::RX_DATA_MODE)) << mode.Name();
    }
}

// The watch's V.21 receiver rests while a page comes in good order, and must be awake for the flags that follow the
// page after the shortest silence that T.30 allows, at a high level and near the watch's threshold.
TEST(PeerFaxPump, FlagsThatFollowAPageAreReported)
{
    constexpr double SILENCE_SECONDS = 0.075;
    for (const FaxMode& mode : {FAX_MODES[1], FAX_MODES[4]}) {
        for (const double lossDb : {0.0, 25.0}) {
            SCOPED_TRACE(testing::Message() << mode.Name() << ", " << lossDb << " dB");
            FaxLine line({.lossDb = lossDb, .snrDb = 40});
            line.Start(RECEIVE, mode, 0);
            line.clock.Run(3);
            ASSERT_TRUE(line.ours.Seen(Status::RX_DATA_MODE));
            line.peer.ending = true;
            double silentSeconds = 0;
            line.second = [&](Samples rx, Samples tx) {
                line.peer(rx, tx);
                const bool silent = std::ranges::all_of(tx, [](Sample sample) { return sample == 0; });
                silentSeconds = silent ? silentSeconds + double(Count(tx)) / CODEC_RATE_HZ : 0;
            };
            ASSERT_TRUE(line.clock.RunUntil([&] { return silentSeconds >= SILENCE_SECONDS; }, 1));
            EXPECT_FALSE(line.ours.Seen(Status::HDLC_PREAMBLE));
            EXPECT_EQ(line.ours.Errors(line.peer), 0u);

            PeerFlags flags;
            line.second = std::ref(flags);
            const double start = line.clock.Now();
            EXPECT_TRUE(line.clock.RunUntil([&] { return line.ours.Seen(Status::HDLC_PREAMBLE); }, 0.4));
            // Four flags take 107 ms; the receiver that ran all through the page took up to 156 ms.
            EXPECT_LT(line.clock.Now() - start, 0.16);
        }
    }
}

} // namespace
