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

TEST_P(FaxPump, ThePeerReceivesEveryBit)
{
    // The library misses a short training at some carrier phases, its own included. With the wires the other way round,
    // this line gives one of them.
    FaxLine line({.clockOffsetPpm = 30, .inverted = true});
    for (const uint32_t options : Transmissions()) {
        line.Start(TRANSMIT, GetParam(), options);
        line.clock.Run(3);
        line.ours.Post(Message::CLEARDOWN);
        ASSERT_TRUE(line.clock.RunUntil([&] { return line.ours.Seen(Status::CLEARDOWN); }, 0.2));
        line.ours.Post(Message::STOP_SERVICES);
        line.clock.Run(0.2);
        EXPECT_GT(Count(line.ours.sent), GetParam().bps);
        EXPECT_EQ(line.peer.Delivered(line.ours), line.ours.sent.size()) << options;
        EXPECT_EQ(line.peer.Errors(line.ours), 0u) << options;
    }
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

INSTANTIATE_TEST_SUITE_P(Peer, FaxPump, testing::ValuesIn(FAX_MODES), [](auto& test) { return test.param.Name(); });

TEST(PeerFaxPump, FlagsAreReportedWhileAPageIsAwaited)
{
    for (const FaxMode& mode : {FAX_MODES[1], FAX_MODES[4], FAX_MODES[8]}) {
        FaxLine line({});
        const Owned<hdlc_tx_state_t> flags(hdlc_tx_init(nullptr, false, 1, false, nullptr, nullptr), hdlc_tx_free);
        const auto nextBit = [](void* framer) { return hdlc_tx_get_bit(static_cast<hdlc_tx_state_t*>(framer)); };
        const Owned<fsk_tx_state_t> v21(fsk_tx_init(nullptr, &preset_fsk_specs[FSK_V21CH2], nextBit, flags.get()),
                                        fsk_tx_free);
        line.second = [&](Samples, Samples tx) { fsk_tx(v21.get(), tx.data(), Count(tx)); };
        line.ours.StartFax(RECEIVE, mode.modulation, mode.bps);
        line.clock.Run(0.5);
        EXPECT_TRUE(line.ours.Seen(Status::HDLC_PREAMBLE)) << mode.Name();
        EXPECT_FALSE(line.ours.Seen(Status::RX_DATA_MODE)) << mode.Name();
    }
}

} // namespace
