// The independent library's V.22bis and fax modems as ends of a leased line.
#pragma once

#include "tests/interop/peer.h"
#include "tests/support/pump_end.h"

struct PeerBits : BitLog {
    /// The library's dBm0 that are our usual level on a line whose jacks keep our scale, as a LeasedLine's do.
    static constexpr float LEVEL = -10 + 2.55;

    static int Give(void* self)
    {
        PeerBits& peer = *static_cast<PeerBits*>(self);
        return peer.ending ? SIG_STATUS_END_OF_DATA : peer.logged ? peer.NextBit() : 0;
    }

    static void Take(void* self, int bit)
    {
        PeerBits& peer = *static_cast<PeerBits*>(self);
        if (bit < 0)
            peer.events.push_back(bit);
        else if (peer.logged)
            peer.TakeBit(bit);
    }

    int Seen(int event) const { return int(std::ranges::count(events, event)); }

    bool logged = true;
    bool ending = false;
    std::vector<int> events;
};

struct PeerV22 : PeerBits {
    /// Measured on the line: set to LEVEL, the library's V.22 and V.22bis send 1.5 dB above it.
    static constexpr float EXCESS_DB = 1.5;

    /// `levelDbm0` is the level on the line; a PeerCall's needs PeerCall::PEER_LEVEL_DBM0.
    PeerV22(Role role, int bps, int guardTone = V22BIS_GUARD_TONE_NONE, float levelDbm0 = LEVEL)
        : modem(v22bis_init(nullptr, bps, guardTone, role == Role::CALLING, Give, this, Take, this), v22bis_free)
    {
        v22bis_tx_power(modem.get(), levelDbm0 - EXCESS_DB);
    }

    void operator()(Samples rx, Samples tx)
    {
        v22bis_rx(modem.get(), rx.data(), Count(rx));
        v22bis_tx(modem.get(), tx.data(), Count(tx));
    }

    Owned<v22bis_state_t> modem;
};

/// Sends on one channel of the library's FSK modem and hears the other, in its synchronous mode, which at 1200 bit/s
/// makes fewer errors than its asynchronous one.
struct PeerFsk : PeerBits {
    PeerFsk(int sends, int hears)
        : tx(fsk_tx_init(nullptr, &preset_fsk_specs[sends], Give, this), fsk_tx_free),
          rx(fsk_rx_init(nullptr, &preset_fsk_specs[hears], FSK_FRAME_MODE_SYNC, Take, this), fsk_rx_free)
    {
        fsk_tx_power(tx.get(), LEVEL);
    }

    void operator()(Samples in, Samples out)
    {
        fsk_rx(rx.get(), in.data(), Count(in));
        fsk_tx(tx.get(), out.data(), Count(out));
    }

    Owned<fsk_tx_state_t> tx;
    Owned<fsk_rx_state_t> rx;
};

struct FaxMode {
    ModulationMask modulation;
    int bps;
    double peerSnrDb; ///< what the library needs for one error in 100000 bits

    std::string Name() const
    {
        return (modulation == Modulation::V17   ? "V17_"
                : modulation == Modulation::V29 ? "V29_"
                                                : "V27ter_") +
               std::to_string(bps);
    }
};

constexpr FaxMode FAX_MODES[] = {
    {Modulation::V27TER, 2400, 10}, {Modulation::V27TER, 4800, 16}, {Modulation::V29, 4800, 13},
    {Modulation::V29, 7200, 17},    {Modulation::V29, 9600, 21},    {Modulation::V17, 7200, 15},
    {Modulation::V17, 9600, 18},    {Modulation::V17, 12000, 21},   {Modulation::V17, 14400, 24}};

/// Started as a PumpEnd is. Its V.17 receiver keeps what it has learnt from one start to the next.
struct PeerFax : PeerBits {
    void StartFax(FaxDirection direction, ModulationMask modulation, int bps, uint32_t modeOptions = 0)
    {
        const bool tone = modeOptions & ModeOption::ECHO_PROTECTION_TONE;
        const bool isShort = modeOptions & ModeOption::V17_SHORT_TRAINING;
        const bool sending = direction == FaxDirection::TRANSMIT;
        const auto use = [this](auto run, auto* modem, bool onTx) {
            step = [=](Samples rx, Samples tx) { run(modem, (onTx ? tx : rx).data(), Count(rx)); };
        };
        sent.clear();
        received.clear();
        events.clear();
        ending = false;
        if (modulation == Modulation::V17 && sending) {
            v17_tx_restart(v17Tx.get(), bps, tone, isShort);
            v17_tx_power(v17Tx.get(), LEVEL);
            use(v17_tx, v17Tx.get(), true);
        } else if (modulation == Modulation::V17) {
            v17_rx_restart(v17Rx.get(), bps, isShort);
            use(v17_rx, v17Rx.get(), false);
        } else if (modulation == Modulation::V29 && sending) {
            v29_tx_restart(v29Tx.get(), bps, tone);
            v29_tx_power(v29Tx.get(), LEVEL);
            use(v29_tx, v29Tx.get(), true);
        } else if (modulation == Modulation::V29) {
            v29_rx_restart(v29Rx.get(), bps, false);
            v29_rx_signal_cutoff(v29Rx.get(), -45.5);
            use(v29_rx, v29Rx.get(), false);
        } else if (sending) {
            v27ter_tx_restart(v27Tx.get(), bps, tone);
            v27ter_tx_power(v27Tx.get(), LEVEL);
            use(v27ter_tx, v27Tx.get(), true);
        } else {
            v27ter_rx_restart(v27Rx.get(), bps, false);
            use(v27ter_rx, v27Rx.get(), false);
        }
    }

    void operator()(Samples rx, Samples tx) { step(rx, tx); }

    sim::FunctionStation::Function step = [](Samples, Samples) {};
    Owned<v17_tx_state_t> v17Tx{v17_tx_init(nullptr, 14400, false, Give, this), v17_tx_free};
    Owned<v17_rx_state_t> v17Rx{v17_rx_init(nullptr, 14400, Take, this), v17_rx_free};
    Owned<v29_tx_state_t> v29Tx{v29_tx_init(nullptr, 9600, false, Give, this), v29_tx_free};
    Owned<v29_rx_state_t> v29Rx{v29_rx_init(nullptr, 9600, Take, this), v29_rx_free};
    Owned<v27ter_tx_state_t> v27Tx{v27ter_tx_init(nullptr, 4800, false, Give, this), v27ter_tx_free};
    Owned<v27ter_rx_state_t> v27Rx{v27ter_rx_init(nullptr, 4800, Take, this), v27ter_rx_free};
};
