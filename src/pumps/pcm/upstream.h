// The V.92 PCM upstream transmitter (V.92 clause 6.4), up to its values at the network's clock.
#pragma once

#include "pumps/pcm/upstream_parameters.h"
#include "pumps/v34/datapump/bit_source.h"

/// Levels by symbol value. The top bit of a value of the last three is its sign.
struct UpstreamAlphabet {
    int symbolBits;
    std::array<int16_t, 8> levels;
};

inline constexpr UpstreamAlphabet UPSTREAM_SILENCE{1, {}};
inline constexpr UpstreamAlphabet UPSTREAM_RU{2, {0, 2000, -2000}};
inline constexpr UpstreamAlphabet UPSTREAM_SU{2, {0, 2449, -2449}};
inline constexpr UpstreamAlphabet UPSTREAM_2_LEVELS{1, {2000, -2000}};
inline constexpr UpstreamAlphabet UPSTREAM_4_LEVELS{2, {894, 2683, -894, -2683}};
inline constexpr UpstreamAlphabet UPSTREAM_8_LEVELS{3, {436, 1309, 2182, 3055, -436, -1309, -2182, -3055}};

/// The scrambled ones that open data mode.
constexpr int B1U_SYMBOLS = 576;

struct UpstreamEncoder {
    using History = std::array<Sample, MAX_UPSTREAM_TAPS + BLOCK_SAMPLES>;

    UpstreamParameters parameters;
    int32_t outputGain;
    int onesCount;  ///< symbols of B1u still to send
    int signFrames; ///< frames of RM and RM' still to send

    uint32_t scramblerState;
    uint32_t spareBits;
    int spareBitCount;
    bool inverted; ///< the differential state, which makes the digits independent of the line's polarity
    int trellisState;

    History levels;
    History precoded;
    History filtered;
};

struct UpstreamTxState {
    bool dataMode;
    int pendingCount; ///< if not 0, the length of the next run

    const UpstreamAlphabet* alphabet;
    bool differentialOn;
    int differentialCount; ///< symbols still to pass before the differential coding of signs begins
    bool previousTopBit;

    UpstreamEncoder encoder;
};

/// Back to silent training symbols.
void PcmUpstreamReset(UpstreamTxState& tx);

/// The signs of the alphabets with more than two magnitudes are coded differentially, the others' not yet.
void PcmSetUpstreamAlphabet(UpstreamTxState& tx, const UpstreamAlphabet& alphabet);

/// Starts data mode with B1u. The parameters come from V92ParseUpstreamParameters.
void PcmStartUpstreamData(UpstreamTxState& tx, const UpstreamParameters& parameters);

/// Breaks into the data with RM and RM', after which the scrambler and the modulus encoder start afresh.
void PcmStartUpstreamSignSequence(UpstreamTxState& tx);

/// Bits in a frame of twelve symbols.
int PcmGetUpstreamRate(const UpstreamTxState& tx);

/// Fills `out`, at most BLOCK_SAMPLES, or only its first pendingCount samples. Returns how many.
int PcmRunUpstreamTransmitter(UpstreamTxState& tx, V34BitSource& source, Samples out);
