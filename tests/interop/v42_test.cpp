// LAPM through AT commands against the independent far end's V.42, over its V.22bis.
#include "tests/interop/peer_pumps.h"
#include "tests/support/sample_data.h"

namespace {

/// The library's answer tone, then its V.22bis answerer carrying its V.42. That V.42 answers every XID with an offer of
/// V.42bis, whatever it was offered, and leaves the compressing to its user, who here sends plain data.
struct PeerV42Answerer {
    PeerV42Answerer()
        : modem(v22bis_init(nullptr, 2400, V22BIS_GUARD_TONE_NONE, false, GiveBit, this, TakeBit, this), v22bis_free),
          link(v42_init(nullptr, false, true, GiveFrame, TakeFrame, this), v42_free)
    {
        v22bis_tx_power(modem.get(), PeerBits::LEVEL);
        v42_restart(link.get());
    }

    void operator()(Samples rx, Samples tx)
    {
        if (tone.Play(tx))
            return;
        v22bis_rx(modem.get(), rx.data(), Count(rx));
        v22bis_tx(modem.get(), tx.data(), Count(tx));
    }

    /// Once the far end's HDLC flags are seen, its frames pass through a relay, which can change its XID answers.
    static int GiveBit(void* self)
    {
        PeerV42Answerer& peer = *static_cast<PeerV42Answerer*>(self);
        const int bit = v42_tx_bit(peer.link.get()) & 1;
        hdlc_rx_put_bit(peer.watch.get(), bit);
        if (!peer.relaying)
            return bit;
        if (peer.relayIdle && !peer.pending.empty()) {
            hdlc_tx_frame(peer.relay.get(), peer.pending.front().data(), peer.pending.front().size());
            peer.pending.pop_front();
            peer.relayIdle = false;
        }
        return hdlc_tx_get_bit(peer.relay.get());
    }

    static void WatchFrame(void* self, const uint8_t* frame, int length, int ok)
    {
        constexpr uint8_t XID = 0xAF, FINAL = 0x10, WINDOW = 7;
        PeerV42Answerer& peer = *static_cast<PeerV42Answerer*>(self);
        peer.relaying |= length == SIG_STATUS_FRAMING_OK;
        if (!peer.relaying || !ok || length < 2)
            return;
        std::vector<uint8_t> copy(frame, frame + length);
        // Windows of 0 frames both ways.
        if ((copy[1] & ~FINAL) == XID && peer.refusesWindows) {
            for (size_t i = 0; i + 2 < copy.size(); ++i)
                if ((copy[i] == WINDOW || copy[i] == WINDOW + 1) && copy[i + 1] == 1)
                    copy[i + 2] = 0;
        }
        peer.pending.push_back(copy);
    }

    static void RelayDrained(void* self) { static_cast<PeerV42Answerer*>(self)->relayIdle = true; }

    static void TakeBit(void* self, int bit)
    {
        if (bit >= 0)
            v42_rx_bit(static_cast<PeerV42Answerer*>(self)->link.get(), bit);
    }

    static int GiveFrame(void* self, uint8_t* buffer, int room)
    {
        PeerV42Answerer& peer = *static_cast<PeerV42Answerer*>(self);
        const int count = std::min<int>(room, Count(peer.toSend) - peer.sent);
        std::copy_n(peer.toSend.begin() + peer.sent, count, buffer);
        peer.sent += count;
        return count;
    }

    static void TakeFrame(void* self, const uint8_t* bytes, int count)
    {
        if (bytes && count > 0)
            static_cast<PeerV42Answerer*>(self)->received.append(reinterpret_cast<const char*>(bytes), count);
    }

    PeerAnswerTone tone{MODEM_CONNECT_TONES_ANS};
    Owned<v22bis_state_t> modem;
    Owned<v42_state_t> link;
    Owned<hdlc_rx_state_t> watch{hdlc_rx_init(nullptr, false, false, 5, WatchFrame, this), hdlc_rx_free};
    Owned<hdlc_tx_state_t> relay{hdlc_tx_init(nullptr, false, 1, false, RelayDrained, this), hdlc_tx_free};
    bool relaying = false;
    bool relayIdle = true;
    std::deque<std::vector<uint8_t>> pending;
    bool refusesWindows = false;
    std::string toSend, received;
    int sent = 0;
};

TEST(PeerV42, AnAnswerThatAsksForCompressionNotOfferedLeavesItOff)
{
    constexpr int BYTES = 2000;
    for (const char* settings : {"%C0", "%C0\\N4"}) {
        SCOPED_TRACE(settings);
        PeerCall call({.lossDb = 10, .snrDb = 40});
        call.Begin(settings + std::string("+MS=V22B,0"), Role::CALLING);
        PeerV42Answerer peer;
        call.peer = std::ref(peer);
        ASSERT_TRUE(call.Await("CONNECT", 20)) << call.modem.received;
        EXPECT_TRUE(call.modem.Heard("V42")) << call.modem.received;
        const StatusRecord* directions = call.modem.Last(Status::LAPM_PARAMETER, LapmParameter::COMPRESSION_DIRECTIONS);
        ASSERT_TRUE(directions);
        EXPECT_EQ(directions->Get(2), 0);
        call.modem.Take();

        const std::string ours = RandomBytes(BYTES, 1);
        call.modem.Send(ours);
        peer.toSend = RandomBytes(BYTES, 2);
        call.clock.RunUntil([&] { return std::min(peer.received.size(), call.modem.received.size()) >= BYTES; }, 20);
        EXPECT_TRUE(peer.received == ours) << peer.received.size();
        EXPECT_TRUE(call.modem.received == peer.toSend) << call.modem.received.size();
    }
}

// The far end's frames would reach the DTE as data were the call to go on without error control.
TEST(PeerV42, AnAnswerThatNoLinkCanRunOnEndsTheCall)
{
    PeerCall call({.lossDb = 10, .snrDb = 40});
    call.Begin("%C0+MS=V22B,0", Role::CALLING);
    PeerV42Answerer peer;
    peer.refusesWindows = true;
    call.peer = std::ref(peer);
    EXPECT_TRUE(call.Await("NO CARRIER", 60)) << call.modem.received;
    EXPECT_FALSE(call.modem.Heard("CONNECT")) << call.modem.received;
    EXPECT_EQ(call.modem.Seen(Status::LAPM, LapmEvent::ESTABLISHED), 0);
}

} // namespace
