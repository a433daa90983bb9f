// One of our modems on a leased line with a far end made from the independent library.
#pragma once

#include "sim/host/line_modem.h"
#include "sim/line/exchange.h"

#include <gtest/gtest.h>
#include <spandsp.h>

/// Owns a context of the library together with the function that frees it.
template <typename Context>
using Owned = std::unique_ptr<Context, int (*)(Context*)>;

/// The tone with which the library's answering far end begins.
struct PeerAnswerTone {
    explicit PeerAnswerTone(int tone) : tones(modem_connect_tones_tx_init(nullptr, tone), modem_connect_tones_tx_free)
    {}

    /// Fills the block while the tone lasts, and answers whether it did.
    bool Play(Samples tx)
    {
        if (!on)
            return false;
        const int made = modem_connect_tones_tx(tones.get(), tx.data(), Count(tx));
        std::fill(tx.begin() + made, tx.end(), 0);
        on = made == Count(tx);
        return true;
    }

    Owned<modem_connect_tones_tx_state_t> tones;
    bool on = true;
};

struct PeerCall {
    /// The library's samples have G.711's scale. The far jack is set to it, so the library's dBm0 are dBm on the line.
    static constexpr double PEER_RMS_AT_0_DBM = 16141;
    /// Our usual sending level, which the line's noise is set for.
    static constexpr float PEER_LEVEL_DBM0 = -10;

    explicit PeerCall(const sim::LineSettings& line = {}) : exchange(line)
    {
        far.jack.SetReferenceLevel(PEER_RMS_AT_0_DBM);
        exchange.Lease(modem.jack, far.jack);
    }

    bool Await(std::string_view text, double seconds)
    {
        return clock.RunUntil([&] { return modem.Heard(text); }, seconds);
    }

    /// Gives the modem its settings, and returns once it has dialled or gone to answer.
    void Begin(const std::string& settings, Role role)
    {
        modem.Send("ATX3" + settings + "\r");
        ASSERT_TRUE(Await("OK\r\n", 1)) << modem.received;
        modem.Take();
        modem.Send(role == Role::CALLING ? "ATDT1\r" : "ATA\r");
        const auto begun = [&] {
            return role == Role::CALLING ? modem.Seen(Status::DIALLING, DialEvent::COMPLETED)
                                         : modem.Seen(Status::CAPABILITY, Capability::FEATURES);
        };
        ASSERT_TRUE(clock.RunUntil(begun, 10)) << modem.received;
    }

    /// The far end's work for one block; it is silent until this is set.
    sim::FunctionStation::Function peer = [](Samples, Samples) {};

    sim::Exchange exchange;
    sim::LineModem modem{exchange.AddSubscriber("101")};
    sim::FunctionStation far{exchange.AddSubscriber("102"), [this](Samples rx, Samples tx) { peer(rx, tx); }};
    sim::Clock clock{&modem, &far};
};
