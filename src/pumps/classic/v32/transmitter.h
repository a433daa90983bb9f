// The V.32 and V.17 transmitter: from the bytes of a group to its samples at 7200 Hz.
#pragma once

#include "pumps/classic/v32/echo_ring.h"
#include "pumps/classic/v32/modes.h"
#include "signal/dsp/bits.h"

struct V32Transmitter {
    /// Symbols that the pulse reaches back.
    static constexpr int HISTORY = 3;

    V32Mode mode;
    Scrambler scramble;
    uint32_t scramblerState;
    uint8_t diffState;
    uint8_t trellisState;
    int gain;
    bool halfTurned; ///< every point is sent turned by half a turn
    std::array<Complex16, HISTORY + V32_GROUP_SYMBOLS> symbols;
    V32EchoRing ring;
};

void V32ResetTransmitter(V32Transmitter& tx, Role role);

/// Clears the scrambler and the coders, and restores the usual gain.
void V32RestartTransmitter(V32Transmitter& tx);

void V32SetTxSignal(V32Transmitter& tx, V32Mode mode);

/// 3 dB more, until the next restart or change to V32Mode::TONES.
void V32RaiseTxGain(V32Transmitter& tx);

inline int V32GroupBytes(const V32Transmitter& tx)
{
    return V32BitsPerSymbol(tx.mode) * V32_GROUP_SYMBOLS / 8;
}

/// Turns V32GroupBytes bytes, which it scrambles in place, into V32_GROUP_SAMPLES samples.
void V32TransmitGroup(V32Transmitter& tx, Bytes bytes, Samples out);
