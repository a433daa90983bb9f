// V.22 and V.22bis against the independent far end.
#include "tests/interop/peer_pumps.h"

namespace {

using enum Role;

struct V22Call : LeasedLine {
    V22Call(Role role, int ourBps, int peerBps, uint32_t guardOption = 0, int peerGuard = V22BIS_GUARD_TONE_NONE)
        : LeasedLine({.snrDb = 30, .clockOffsetPpm = 50, .shiftHz = 2}), peer(Opposite(role), peerBps, peerGuard)
    {
        PumpStartParameters parameters = UsualParameters(RateRange(1200, ourBps));
        parameters.modeOptions |= guardOption;
        ours.StartData(role, Modulation::V22, parameters);
        first = std::ref(ours);
        second = std::ref(peer);
    }

    void ExpectData(int bps)
    {
        clock.Run(8);
        EXPECT_EQ(ours.RxBps(), bps);
        EXPECT_EQ(v22bis_get_current_bit_rate(peer.modem.get()), bps);
        EXPECT_FALSE(ours.Seen(Status::CLEARDOWN));
        EXPECT_TRUE(ours.EndsIntact(peer, 4 * bps));
        EXPECT_TRUE(peer.EndsIntact(ours, 4 * bps));
        ours.received.clear();
        peer.received.clear();
    }

    PumpEnd ours;
    PeerV22 peer;
};

TEST(PeerV22bis, AgreesOnTheRateInBothRoles)
{
    for (const Role role : {CALLING, ANSWERING}) {
        for (const auto& [ourBps, peerBps] : {std::pair{2400, 2400}, {2400, 1200}, {1200, 2400}, {1200, 1200}}) {
            SCOPED_TRACE(testing::Message() << "role " << Raw(role) << ", " << ourBps << " against " << peerBps);
            V22Call(role, ourBps, peerBps).ExpectData(std::min(ourBps, peerBps));
        }
    }
}

TEST(PeerV22bis, GuardTonesDoNoHarm)
{
    V22Call(ANSWERING, 2400, 2400, ModeOption::GUARD_TONE_1800).ExpectData(2400);
    V22Call(ANSWERING, 2400, 2400, ModeOption::GUARD_TONE_550).ExpectData(2400);
    V22Call(CALLING, 2400, 2400, 0, V22BIS_GUARD_TONE_1800HZ).ExpectData(2400);
    V22Call(CALLING, 2400, 2400, 0, V22BIS_GUARD_TONE_550HZ).ExpectData(2400);
}

// As the caller, the library never goes back to sending data after a retrain, not even against itself.
TEST(PeerV22bis, RetrainsAtTheRequestOfEitherSide)
{
    for (const bool byUs : {true, false}) {
        SCOPED_TRACE(byUs ? "our request" : "the peer's");
        V22Call call(CALLING, 2400, 2400);
        call.ExpectData(2400);
        if (byUs)
            call.ours.Post(Message::RETRAIN);
        else
            v22bis_request_retrain(call.peer.modem.get(), 2400);
        call.ExpectData(2400);
        EXPECT_EQ(call.ours.Seen(byUs ? Status::RETRAIN : Status::REMOTE_RETRAIN), 1);
        EXPECT_EQ(call.ours.Seen(Status::RX_DATA_MODE), 2);
    }
}

} // namespace
