// The fax receivers in noise, ours beside the independent library's.
#pragma once

#include "tests/interop/peer_pumps.h"

/// Both receivers hear the library's transmitter at once over the line. Bit 0 of the result says that ours made at most
/// one error in 100000 bits of the `bits` sent, bit 1 that the library's did.
inline unsigned FaxReceiversThatHold(const FaxMode& mode, const sim::LineSettings& settings, int bits)
{
    LeasedLine line(settings);
    PeerFax sender, peer;
    PumpEnd ours;
    sender.StartFax(FaxDirection::TRANSMIT, mode.modulation, mode.bps);
    peer.StartFax(FaxDirection::RECEIVE, mode.modulation, mode.bps);
    ours.StartFax(FaxDirection::RECEIVE, mode.modulation, mode.bps);
    line.first = [&](Samples rx, Samples tx) {
        peer(rx, tx);
        ours(rx, tx);
    };
    line.second = std::ref(sender);
    line.clock.Run(2 + bits / mode.bps + 1);
    const auto good = [&](const BitLog& end) {
        return end.Delivered(sender) >= size_t(bits) && end.Errors(sender) <= end.Delivered(sender) / 100000;
    };
    return good(ours) | good(peer) << 1;
}

/// The same on a line whose noise comes from the seed.
inline unsigned FaxReceiversThatHold(const FaxMode& mode, double snrDb, uint32_t seed = 1)
{
    // The loss keeps the noise below both carrier detectors.
    return FaxReceiversThatHold(mode, {.lossDb = 28, .snrDb = snrDb, .clockOffsetPpm = 20, .seed = seed}, 300000);
}
