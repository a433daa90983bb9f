#include "link/lapm/link_state.h"
#include "tests/support/bit_pipe.h"
#include "tests/support/peer_v42bis.h"
#include "tests/support/sample_data.h"

#include <gmock/gmock.h>

namespace {

using testing::ElementsAreArray;
using Octets = std::vector<uint8_t>;

/// The modem's own settings: detection, SREJ, k 15, N401 128, V.42bis 2048/32.
constexpr uint32_t DEFAULTS = 0x20E38FFE;
constexpr uint32_t NO_DETECTION = DEFAULTS & ~LapmOption::DETECTION;
constexpr uint32_t PLAIN = DEFAULTS & ~LapmOption::V42BIS_DIRECTION.Mask();
constexpr uint32_t V44_DEFAULTS = 0xFFFFFF;

bool Established(const LinkEnd& end)
{
    return end.host.Seen(Status::LAPM, LapmEvent::ESTABLISHED) == 1;
}

struct LapmPair {
    explicit LapmPair(uint32_t options = DEFAULTS) : LapmPair(options, options) {}

    LapmPair(uint32_t callerOptions, uint32_t answererOptions)
    {
        caller.Start(LinkMode::LAPM, callerOptions, V44_DEFAULTS);
        answerer.Start(LinkMode::LAPM, answererOptions | LapmOption::ANSWERER, V44_DEFAULTS);
    }

    bool Establish()
    {
        return pipe.RunUntil([&] { return Established(caller) && Established(answerer); }, 5);
    }

    LinkEnd caller, answerer;
    BitPipe pipe{caller, answerer};
};

/// Loses the first frame with this control octet, ignoring the poll bit.
std::function<bool(ConstBytes)> LoseOnce(LapmControl control, int& lost)
{
    return [control, &lost](ConstBytes frame) {
        return (frame[1] & ~LAPM_POLL_FINAL) == Raw(control) && lost == 0 && ++lost;
    };
}

TEST(Lapm, DeliversAMegabyteExactlyThroughErrors)
{
    const std::string up = MixedData(1 << 20, 1), down = MixedData(1 << 20, 2);
    for (const uint32_t options : {DEFAULTS, DEFAULTS & ~LapmOption::SELECTIVE_REJECT})
        for (const double errorRate : {0.0, 1e-4}) {
            LapmPair link(options);
            link.pipe.bitErrorRate = errorRate;
            EXPECT_TRUE(link.pipe.Transfer(up, down, 600)) << std::hex << options << " at " << errorRate;
            EXPECT_TRUE(link.caller.host.Seen(Status::LAPM_PARAMETER, LapmParameter::V42BIS));
        }
}

TEST(Lapm, CarriesNineTenthsOfTheLineRate)
{
    LapmPair link(PLAIN);
    ASSERT_TRUE(link.Establish());
    const double start = link.pipe.now;
    const std::string data = RandomBytes(200000);
    ASSERT_TRUE(link.pipe.Transfer(data, data, 100));
    const double share = 8.0 * double(data.size()) / (link.pipe.now - start) / PIPE_BPS;
    RecordProperty("percent", int(100 * share));
    EXPECT_GT(share, 0.9);
}

TEST(Lapm, RecoversFromTheLossOfAnyControlFrame)
{
    using enum LapmControl;
    const std::pair<LapmControl, bool> losses[] = {{XID, false}, {XID, true}, {SABME, false}, {UA, true},
                                                   {RR, true},   {UI, true},  {UI, false}};
    const std::string data = RandomText(20000);
    for (const auto& [control, atCaller] : losses) {
        SCOPED_TRACE(testing::Message() << int(Raw(control)) << (atCaller ? " to the caller" : " to the answerer"));
        LapmPair link(NO_DETECTION);
        int lost = 0;
        (atCaller ? link.caller : link.answerer).lose = LoseOnce(control, lost);
        EXPECT_TRUE(link.pipe.Transfer(data, data, 30));
        EXPECT_TRUE(link.caller.Tell({Message::SEND_BREAK, BreakType::EXPEDITED, 300}));
        EXPECT_TRUE(link.pipe.Transfer(data, "", 30));
        EXPECT_EQ(lost, 1);
        EXPECT_EQ(link.answerer.host.Seen(Status::BREAK), 1);
        EXPECT_TRUE(Established(link.caller) && Established(link.answerer));
    }
}

// The controller gives the link a few seconds, and T401 takes two of them at 2400 bit/s, so answers lost together
// at the start (a receiver still settling, an impulse) must cost one time-out between them, not one each.
TEST(Lapm, OneTimeOutRecoversAllTheAnswersLostAtTheStart)
{
    using enum LapmControl;
    const struct {
        std::vector<LapmControl> lost;
        int timeOuts;
    } cases[] = {{{XID}, 0}, {{XID, UA}, 1}, {{UA}, 1}};
    for (const auto& [controls, timeOuts] : cases) {
        SCOPED_TRACE(testing::Message() << controls.size() << " answers lost, first " << int(Raw(controls[0])));
        LapmPair link(NO_DETECTION);
        std::vector<int> lost(controls.size());
        link.caller.lose = [&](ConstBytes frame) {
            for (size_t i = 0; i < controls.size(); ++i)
                if (LoseOnce(controls[i], lost[i])(frame))
                    return true;
            return false;
        };
        ASSERT_TRUE(link.Establish());
        EXPECT_THAT(lost, testing::Each(1));
        EXPECT_EQ(link.caller.host.Seen(Status::LAPM, LapmEvent::TIMEOUT), timeOuts);
        EXPECT_TRUE(link.caller.host.Seen(Status::LAPM_PARAMETER, LapmParameter::V42BIS));
    }
}

/// Loses every frame with this control octet, ignoring the poll bit.
std::function<bool(ConstBytes)> LoseAll(LapmControl control)
{
    return [control](ConstBytes frame) { return (frame[1] & ~LAPM_POLL_FINAL) == Raw(control); };
}

TEST(Lapm, SettlesOnTheDefaultsOnlyWhereTheAnswererCannotDifferFromThem)
{
    // The XID answers are lost for a while and the UA behind them comes: the answerer runs with what our XID asked
    // for, and if that was compression the defaults would garble every byte.
    constexpr double LOST_SECONDS = 8;
    const std::string up = RandomText(6000), down = RandomText(6000);
    for (const uint32_t options : {NO_DETECTION, PLAIN & ~LapmOption::DETECTION}) {
        SCOPED_TRACE(testing::Message() << std::hex << options);
        LapmPair link(options);
        const auto xid = LoseAll(LapmControl::XID);
        link.caller.lose = [&](ConstBytes frame) { return link.pipe.now < LOST_SECONDS && xid(frame); };
        EXPECT_TRUE(link.pipe.Transfer(up, down, 30));
        const bool compressing = options == NO_DETECTION;
        EXPECT_EQ(link.caller.host.Seen(Status::LAPM_PARAMETER, LapmParameter::V42BIS), compressing);
        EXPECT_EQ(link.answerer.host.Seen(Status::LAPM_PARAMETER, LapmParameter::V42BIS), compressing);
    }
}

TEST(Lapm, TheAnswererAnnouncesOnlyALinkThatTheOriginatorHas)
{
    LapmPair link(NO_DETECTION);
    link.caller.lose = LoseAll(LapmControl::UA);
    link.pipe.Run(10);
    EXPECT_FALSE(Established(link.caller));
    EXPECT_FALSE(Established(link.answerer));

    // Once the UA comes through, the originator's poll tells the answerer so, with no data to send.
    link.caller.lose = [](ConstBytes) { return false; };
    EXPECT_TRUE(link.Establish());
}

TEST(Lapm, HoldsTheSenderWhileTheReaderStops)
{
    for (const uint32_t options : {DEFAULTS, PLAIN}) {
        LapmPair link(options);
        const std::string data = MixedData(60000);
        bool busySeen = false;
        link.caller.lose = [&](ConstBytes frame) { return busySeen |= frame[1] == Raw(LapmControl::RNR), false; };
        link.caller.unsent = data;
        link.answerer.taking = false;
        link.pipe.Run(30);
        link.answerer.taking = true;
        link.pipe.Run(30);
        EXPECT_TRUE(busySeen);
        EXPECT_TRUE(link.answerer.delivered == data);
    }
}

TEST(Lapm, BreaksArriveAndADestructiveOneRestartsBothDirections)
{
    const std::string data = RandomText(40000);
    for (const BreakType type : {BreakType::IN_SEQUENCE, BreakType::EXPEDITED, BreakType::DESTRUCTIVE}) {
        LapmPair link;
        link.caller.unsent = link.answerer.unsent = data;
        link.pipe.Run(2);
        ASSERT_TRUE(link.answerer.Tell({Message::SEND_BREAK, type, 250}));
        link.pipe.Run(20);
        ASSERT_TRUE(link.caller.host.Last(Status::BREAK, type));
        EXPECT_EQ(link.caller.host.Last(Status::BREAK)->Get(2), 250);
        for (const LinkEnd* end : {&link.caller, &link.answerer}) {
            EXPECT_EQ(end->delivered == data, type != BreakType::DESTRUCTIVE);
            EXPECT_TRUE(end->delivered.ends_with(data.substr(20000)));
        }
    }
}

TEST(Lapm, CompressesOneWayAsTheCallerAsks)
{
    LapmPair link(LapmOption::V42BIS_DIRECTION.With(DEFAULTS, COMPRESS_TX), DEFAULTS);
    EXPECT_TRUE(link.pipe.Transfer(RandomText(9000), RandomText(9000), 20));
    EXPECT_EQ(link.caller.host.Last(Status::LAPM_PARAMETER, LapmParameter::COMPRESSION_DIRECTIONS)->Get(2),
              COMPRESS_TX);
    EXPECT_EQ(link.answerer.host.Last(Status::LAPM_PARAMETER, LapmParameter::COMPRESSION_DIRECTIONS)->Get(2),
              COMPRESS_RX);
}

TEST(Lapm, ChoosesV44OnAPcmConnection)
{
    LinkEnd caller, answerer;
    for (LinkEnd* end : {&caller, &answerer}) {
        const sim::CoreHost::Scope scope(end->host);
        Report(Core().statusSink, Status::MODULATION, Modulation::V90);
        end->Start(LinkMode::LAPM, DEFAULTS | (end == &answerer ? LapmOption::ANSWERER : 0), V44_DEFAULTS);
    }
    BitPipe pipe(caller, answerer);
    pipe.bitErrorRate = 1e-5;
    EXPECT_TRUE(pipe.Transfer(MixedData(200000, 1), MixedData(200000, 2), 100));
    EXPECT_TRUE(caller.host.Seen(Status::LAPM_PARAMETER, LapmParameter::V44));
    EXPECT_GT(answerer.host.Seen(Status::V44, CompressionEvent::DECODER_TRANSPARENT), 1);
}

TEST(Lapm, EchoesATestFrameAndDisconnects)
{
    LapmPair link;
    ASSERT_TRUE(link.Establish());
    EXPECT_TRUE(link.caller.Tell({Message::SEND_LINK_TEST, 5, "hello"}));
    link.pipe.Run(1);
    EXPECT_EQ(link.caller.host.Last(Status::LAPM, LapmEvent::TEST_RESULT)->Get<LapmTestResult>(2),
              LapmTestResult::PASSED);

    link.caller.Tell({Message::DISCONNECT_LINK});
    link.pipe.Run(5);
    EXPECT_EQ(link.answerer.host.Last(Status::LAPM, LapmEvent::DISCONNECTED)->Get<DisconnectReason>(2),
              DisconnectReason::REMOTE_REQUEST);
    EXPECT_EQ(link.caller.host.Seen(Status::LAPM, LapmEvent::TIMEOUT), 0);
}

TEST(Lapm, RefusesSizesThatOutgrowThePool)
{
    LapmPair link(LapmOption::WINDOW.With(DEFAULTS, 16));
    EXPECT_FALSE(link.Establish());
    EXPECT_EQ(link.answerer.host.Last(Status::LAPM, LapmEvent::LINK_ERROR)->Get<LinkError>(2),
              LinkError::BUFFER_OVERFLOW);
}

TEST(Xid, IsLaidOutAsV42Says)
{
    std::array<uint8_t, XID_MAX_OCTETS> field;
    const int length = LapmBuildXid(LapmLoadProposal(DEFAULTS, V44_DEFAULTS, 0), XidRole::INITIATOR, field);
    EXPECT_THAT(
        std::span(field).first(length),
        ElementsAreArray(Octets{0x82, 0x80, 0,    19, 3,  3, 0x8E, 0xA9, 0,   5,   2, 4, 0, 6, 2, 4, 0, 7, 1, 15, 8,
                                1,    15,   0xF0, 0,  15, 0, 3,    'V',  '4', '2', 1, 1, 3, 2, 2, 8, 0, 3, 1, 32}));
}

TEST(Xid, AnAnswerAboveTheProposalOrBelowTheLeastIsRefused)
{
    const LapmXidParams proposed = LapmLoadProposal(DEFAULTS, 0x20FF0C, COMPRESS_TX | COMPRESS_RX);
    const std::pair<Octets, bool> answers[] = {
        {{0x82, 0x80, 0, 4, 5, 2, 2, 0}, true},
        {{0x82, 0x80, 0xFF, 0xFF, 9, 2, 7, 1, 7, 200}, true},
        {{0x82, 0x80, 0, 4, 5, 2, 0xFF, 0xFF}, false},
        {{0x82, 0x80, 0, 3, 8, 1, 16}, false},
        {{0x82, 0x80, 0, 3, 7, 1, 0}, false},
        {{0x82, 0xFF, 0x40, 3, 'V', '4', '4', 0x42, 1, 2, 0x44, 2, 1, 0}, true},
        {{0x82, 0xFF, 0x40, 3, 'V', '4', '4', 0x42, 1, 2, 0x44, 2, 0, 255}, false},
        {{0x82, 0xFF, 0x40, 3, 'V', '4', '4', 0x42, 1, 2, 0x44, 2, 1, 0, 0x48, 2, 0xFF, 0xFF}, false},
    };
    for (const auto& [field, acceptable] : answers) {
        LapmXidParams received;
        LapmParseXid(field, XidRole::INITIATOR, received);
        EXPECT_EQ(LapmAcceptable(received, proposed), acceptable) << testing::PrintToString(field);
    }
}

TEST(Xid, TheInitiatorNarrowsAnAnswerToWhatItOffered)
{
    const LapmXidParams plain = LapmLoadProposal(PLAIN, 0, 0);
    const LapmXidParams compressing = LapmLoadProposal(DEFAULTS, V44_DEFAULTS, COMPRESS_TX | COMPRESS_RX);
    const struct {
        const LapmXidParams& proposed;
        Octets answer;
        int n401Tx, kRx, v42bisDirections, v44Directions;
        bool acceptable;
    } cases[] = {
        // V.42bis one way, with the P1 and P2 that a peer asks for when it has been offered none.
        {plain, {0x82, 0xF0, 0, 15, 0, 3, 'V', '4', '2', 1, 1, 1, 2, 2, 2, 0, 3, 1, 6}, 128, 15, 0, 0, true},
        {plain, {0x82, 0x80, 0, 8, 5, 2, 0x20, 0, 8, 1, 31}, 128, 15, 0, 0, true},
        {plain, {0x82, 0x80, 0, 3, 7, 1, 0}, 128, 0, 0, 0, false},
        {compressing,
         {0x82, 0xF0, 0, 15, 0, 3, 'V', '4', '2', 1, 1, 1, 2, 2, 8, 0, 3, 1, 250},
         128,
         15,
         COMPRESS_TX,
         0,
         true},
        {compressing, {0x82, 0xFF, 0x40, 3, 'V', '4', '4', 0x42, 1, 3}, 128, 15, 0, COMPRESS_TX | COMPRESS_RX, true},
        {compressing, {0x82, 0xFF, 0x40, 3, 'V', '4', '4', 0x42, 1, 1, 0x43, 2, 0, 0}, 128, 15, 0, COMPRESS_RX, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.answer));
        LapmXidParams answer;
        LapmParseXid(c.answer, XidRole::INITIATOR, answer);
        const LapmXidParams settled = LapmNarrowAnswer(c.proposed, answer);
        EXPECT_EQ(settled.n401Tx, c.n401Tx);
        EXPECT_EQ(settled.kRx, c.kRx);
        EXPECT_EQ(settled.v42bis.direction, c.v42bisDirections);
        EXPECT_EQ(settled.v44.direction, c.v44Directions);
        EXPECT_LE(settled.v42bis.maxString, c.proposed.v42bis.maxString);
        EXPECT_EQ(LapmAcceptable(settled, c.proposed), c.acceptable);
    }
}

/// The independent V.42. It announces V.42bis but leaves the compressing to its user.
class PeerLink : public PipeEnd {
public:
    PeerLink(bool calling, bool detect)
        : state(v42_init(
              nullptr, calling, detect,
              [](void* self, uint8_t* buffer, int room) {
                  return static_cast<PeerLink*>(self)->Give({buffer, size_t(room)});
              },
              [](void* self, const uint8_t* bytes, int count) {
                  if (bytes && count > 0)
                      static_cast<PeerLink*>(self)->Take({bytes, size_t(count)});
              },
              this))
    {
        v42_restart(state);
    }
    ~PeerLink() override { v42_free(state); }

    void Exchange(ConstBytes rx, Bytes tx) override
    {
        std::ranges::fill(tx, 0);
        for (int bit = 0; bit < 8 * Count(rx); ++bit) {
            v42_rx_bit(state, rx[bit / 8] >> bit % 8 & 1);
            tx[bit / 8] |= (v42_tx_bit(state) & 1) << bit % 8;
        }
    }

private:
    v42_state_t* state;
};

TEST(Lapm, WorksWithThePeerInBothRoles)
{
    const std::string data = MixedData(40000);
    for (const bool calling : {true, false})
        for (const bool detect : {true, false}) {
            SCOPED_TRACE(testing::Message() << "calling " << calling << ", detection " << detect);
            LinkEnd ours;
            PeerLink peer(!calling, detect);
            BitPipe pipe(ours, peer);
            ours.Start(LinkMode::LAPM, (detect ? DEFAULTS : NO_DETECTION) | (calling ? 0 : LapmOption::ANSWERER));
            ASSERT_TRUE(pipe.RunUntil([&] { return Established(ours); }, 5));

            const auto agreed = [&](LapmParameter parameter) {
                return ours.host.Last(Status::LAPM_PARAMETER, parameter)->Get(2);
            };
            const int directions = agreed(LapmParameter::COMPRESSION_DIRECTIONS);
            ASSERT_NE(directions, 0);
            PeerV42bis compressor(agreed(LapmParameter::TX_DICTIONARY), agreed(LapmParameter::TX_STRING_LENGTH));
            const std::string fromPeer = directions & COMPRESS_RX ? compressor.Compress(data) : data;
            ours.unsent = data;
            peer.unsent = fromPeer;
            pipe.Run(30);
            EXPECT_TRUE(ours.delivered == data);
            EXPECT_TRUE((directions & COMPRESS_TX ? compressor.Expand(peer.delivered) : peer.delivered) == data);
        }
}

} // namespace
