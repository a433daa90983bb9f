// The independent library's own data modems, each in a call with a second of its kind, timed as one of ours is: the
// receiver and the transmitter of one modem, block by block, on the same line.
#pragma once

#include "tests/interop/peer.h"
#include "tests/support/pump_end.h"

#include "bench/block_times.h"

/// Random bits from a generator cheap enough to leave the time to the modem, and what the receiver made of the line.
struct PeerDataEnd {
    static int Give(void* self)
    {
        uint32_t& state = static_cast<PeerDataEnd*>(self)->random;
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return int(state & 1);
    }

    static void Take(void* self, int bit)
    {
        PeerDataEnd& end = *static_cast<PeerDataEnd*>(self);
        if (bit == SIG_STATUS_CARRIER_DOWN || bit == SIG_STATUS_TRAINING_FAILED)
            end.inDataMode = false;
        else if (bit == end.readySignal)
            end.inDataMode = true;
    }

    explicit PeerDataEnd(int signal) : readySignal(signal) {}

    uint32_t random = 0x2545'F491;
    const int readySignal;
    bool inDataMode = false;
};

/// Sends on one channel of the library's FSK modem and hears the other.
struct PeerFskEnd : PeerDataEnd {
    PeerFskEnd(int sends, int hears)
        : PeerDataEnd(SIG_STATUS_CARRIER_UP),
          tx(fsk_tx_init(nullptr, &preset_fsk_specs[sends], Give, this), fsk_tx_free),
          rx(fsk_rx_init(nullptr, &preset_fsk_specs[hears], FSK_FRAME_MODE_ASYNC, Take, this), fsk_rx_free)
    {}

    void operator()(Samples in, Samples out)
    {
        fsk_rx(rx.get(), in.data(), Count(in));
        fsk_tx(tx.get(), out.data(), Count(out));
    }

    Owned<fsk_tx_state_t> tx;
    Owned<fsk_rx_state_t> rx;
};

/// The library's V.22bis modem, which at 1200 bit/s is a V.22 modem.
struct PeerV22bisEnd : PeerDataEnd {
    PeerV22bisEnd(bool calling, int bps)
        : PeerDataEnd(SIG_STATUS_TRAINING_SUCCEEDED),
          modem(v22bis_init(nullptr, bps, V22BIS_GUARD_TONE_NONE, calling, Give, this, Take, this), v22bis_free)
    {}

    void operator()(Samples in, Samples out)
    {
        v22bis_rx(modem.get(), in.data(), Count(in));
        v22bis_tx(modem.get(), out.data(), Count(out));
    }

    Owned<v22bis_state_t> modem;
};

/// Long enough for any of these modems to have trained before DATA_SECONDS of data.
constexpr double PEER_LEAD_SECONDS = 8;

/// The time of each block of the first end, in a leased call with the second over the line that our own modems have
/// in a call, each block timed as one of ours is: by its station, between the line's work on the blocks before and
/// after. Empty unless the first end was in data mode all through the last DATA_SECONDS.
Times PeerDataCall(auto& timed, auto& far)
{
    LeasedLine line({.seed = 1});
    line.first = std::ref(timed);
    line.second = std::ref(far);
    Times times;
    line.firstStation.blockTimes = &times;
    line.clock.Run(PEER_LEAD_SECONDS);
    if (!timed.inDataMode)
        return {};
    line.clock.Run(DATA_SECONDS);
    return timed.inDataMode ? times : Times{};
}
