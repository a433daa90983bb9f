// The FSK channels.
#include "signal/fsk/channel.h"

#include "signal/dsp/oscillators.h"
#include "signal/fsk/fsk_filters.h"

namespace {

consteval FskChannel Channel(int markHz, int spaceHz, int bitsPerSecond, const Sample (&transmit)[FSK_TX_TAPS],
                             const Sample (&receive)[FSK_RX_TAPS], int smoothing)
{
    const Complex16 mixerStep = CarrierStep(-0.5 * (markHz + spaceHz), FRAME_RATE_HZ);
    const int decimation = bitsPerSecond == 1200 ? 1 : 4, bitLength = FskBitLength(bitsPerSecond);
    return {markHz, spaceHz, bitsPerSecond, transmit, receive, mixerStep, decimation, smoothing, bitLength};
}

constexpr FskChannel CALLER_ID = Channel(1200, 2200, 1200, FSK_TX_1200, FSK_RX_CALLER_ID, 6);
constexpr FskChannel V21_LOW = Channel(980, 1180, 300, FSK_TX_V21_LOW, FSK_RX_300, 3);
constexpr FskChannel V21_HIGH = Channel(1650, 1850, 300, FSK_TX_V21_HIGH, FSK_RX_300, 3);
constexpr FskChannel V23_BACKWARD = Channel(390, 450, 75, FSK_TX_75, FSK_RX_75, 12);
constexpr FskChannel V23_FORWARD = Channel(1300, 2100, 1200, FSK_TX_1200, FSK_RX_1200, 3);
constexpr FskChannel BELL103_LOW = Channel(1270, 1070, 300, FSK_TX_BELL103_LOW, FSK_RX_300, 3);
constexpr FskChannel BELL103_HIGH = Channel(2225, 2025, 300, FSK_TX_BELL103_HIGH, FSK_RX_300, 3);

constexpr FskChannel At110(FskChannel channel)
{
    channel.bitsPerSecond = 110;
    channel.smoothing = 8;
    channel.bitLength = FskBitLength(channel.bitsPerSecond);
    return channel;
}

} // namespace

FskChannel FskChannelOf(ModulationMask mode, Role sender, bool slow)
{
    const bool calling = sender == Role::CALLING;
    switch (mode) {
    case FSK_CALLER_ID: return CALLER_ID;
    case Modulation::V23: return calling ? V23_BACKWARD : V23_FORWARD;
    case Modulation::BELL103: {
        const FskChannel& channel = calling ? BELL103_LOW : BELL103_HIGH;
        return slow ? At110(channel) : channel;
    }
    default: return calling ? V21_LOW : V21_HIGH;
    }
}
