// What phase 2 learns about the line and agrees with the far modem, for the phases that follow it.
#pragma once

#include "pumps/v34/symbol_rate.h"

/// What line probing predicts for one symbol rate, received from the far transmitter.
struct SymbolRateProjection {
    int16_t preEmphasis;
    int16_t highCarrier;
    int16_t snr;     ///< 1/16 dB
    int16_t maxRate; ///< data-rate index; 0 rules the symbol rate out
};

using SymbolRateProjections = std::array<SymbolRateProjection, V34_SYMBOL_RATES>;

/// Owned by the pump manager, filled by phase 2, read by the V.34 data pump and the PCM pump.
struct TrainingRecord {
    // Delays, in 1/16 ms.
    int32_t roundTripDelay;  ///< to the far modem and back, the codec's own delay included
    int32_t turnAroundDelay; ///< through this modem's own codec and back
    int32_t addedDelay;      ///< buffering added by the host since the ranging; it lengthens both of the above

    int16_t frequencyOffset;       ///< of the received signal, in 1/256 Hz
    int16_t remoteFrequencyOffset; ///< as the far modem measured it
    int16_t timingOffset;          ///< 1/16 ppm by which the far clock is slow

    // This modem's transmitter. The symbol rate is SYMBOL_RATE_PCM where it sends codewords.
    int16_t txSymbolRate;
    int16_t txHighCarrier;
    int16_t txPreEmphasis;
    int16_t txMaxRate;

    // The far transmitter.
    int16_t rxSymbolRate;
    int16_t rxHighCarrier;
    int16_t rxPreEmphasis; ///< in the PCM modes, 1 selects the receiver's band-edge corrector
    int16_t rxMaxRate;

    // Power reductions in dB: asked of this transmitter, and asked of the far one.
    int16_t txPowerReduction;
    int16_t txAdditionalPowerReduction;
    int16_t powerReduction;
    int16_t additionalPowerReduction;

    int16_t rxLevelDb;      ///< of L2, in 1/16 dB below 0 dBm
    int16_t info0Lead;      ///< ms by which the host's buffering has already shortened the next silent interval
    int32_t remoteMdLength; ///< 1/16 ms

    // The line's impulse response, in 1/256 ms. Both are zero when the line has not been probed.
    uint16_t precursorSpan; ///< the part ahead of the main tap, by which the equaliser is centred
    uint16_t responseSpan;

    bool probeDone; ///< L2 has been received, so the line may be trusted with nonlinear encoding
    bool remoteCme; ///< the far modem sits in circuit multiplication equipment: allow it longer for MP
    bool both1664;  ///< both modems have the 1664-point constellation, which rates above 28800 bit/s need
    bool digitalConnection;
    bool robbedBits;
    int32_t notchFrequency; ///< 1/16 Hz, or 0; a notch calls for the PCM receiver's shaping filter

    uint32_t remoteInfo0;
    SymbolRateProjections projections;

    // V.92.
    bool quickConnect; ///< the stored results stand in for line probing and INFO1c
    bool shortPhase2;  ///< the connection was recognised, so the stored line data hold for this call
    bool pcmUpstream;

    // What an INFO1a that selects PCM upstream tells the digital modem of the analogue modem's filters.
    int32_t pcmExtFlags;
    int32_t pcmExtValueA;
    int32_t pcmExtValueB;

    // The digital modem's side of a PCM call, from its INFO0.
    bool remoteBit27Clear;   ///< the network is mu-law
    bool remoteBit26;        ///< the network has a digital pad
    uint8_t pcmFrameCode;    ///< the Ucode of the digital modem's training signals
    int16_t remoteExtValueA; ///< its nominal level, in half dB below 0 dBm0
    int16_t remoteExtValueB; ///< its power limit, likewise

    // What the short phase 2 found in ANSpcm.
    int32_t qcAlignment;     ///< position in the 24-codeword cycle of the stored tables
    int32_t qcReversalPhase; ///< position of the QTS reversal in that cycle
    int32_t qcLevel;         ///< the front end's output level
};
