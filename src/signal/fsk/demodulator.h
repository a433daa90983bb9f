// The FSK receiver: a frequency discriminator, a bit clock and a carrier detector.
#pragma once

#include "signal/fsk/channel.h"

/// How the bit clock follows the transitions.
enum class FskClock : uint8_t {
    TRACK, ///< by a part of each error, which suits a fast and noisy channel
    SNAP,  ///< by the whole error
};

// In units of FskDemodulator::energy: about -44 and -47 dBm0 (0 dBm0 being the level that the codec puts on the line
// at 0 dBm), inside V.21's limits: on above -43 dBm, off below -48 dBm, with 2 dB between. V.8bis sends in V.21 and
// asks no more of the receiver; V.8 takes its messages without a carrier detector (FskClearCarrierThresholds).
constexpr int32_t FSK_CARRIER_ON = 25000;
constexpr int32_t FSK_CARRIER_OFF = 12500;

/// Times are in decimated samples with 16 fraction bits.
struct FskBitClock {
    FskClock mode;
    int32_t bitLength;
    int32_t time; ///< since the last decision
    int32_t lastTransition;
    int bitsSinceTransition;
    int corrections;
    bool reacquire;
};

/// The mixer's carriers of the latest blocks, by the phasors that start them. A carrier depends on nothing else, and
/// the mixer's stabilising step soon brings it round a short cycle of starting phasors (3 to 25 blocks in the channels
/// of FskChannelOf), so that once the cycle has been worked out each block's carrier is one that the cache holds:
/// the one that followed the last block's before.
struct FskCarrierCache {
    static constexpr uint8_t SLOTS = 32;

    /// The carrier's two parts apart, as the lines keep the mixed samples.
    struct Carrier {
        std::array<Sample, BLOCK_SAMPLES> re, im;
    };

    struct Slot {
        bool filled;
        Complex16 start;
        Complex16 end;
        uint8_t follower; ///< the slot that the next block took last time
        Carrier carrier;
    };
    std::array<Slot, SLOTS> slots;
    uint8_t latest; ///< the slot of the last block
    uint8_t oldest; ///< the slot that the next new carrier takes
};

struct FskDemodulator {
    static constexpr int MAX_SMOOTHING = 12;

    FskChannel channel;
    Complex16 mixer;
    FskCarrierCache carriers;
    /// Mixed down, the two parts apart, which makes each filter output two plain dot products.
    std::array<Sample, FSK_RX_TAPS + BLOCK_SAMPLES> lineRe, lineIm;

    int32_t previousAngle;
    std::array<int16_t, MAX_SMOOTHING + BLOCK_SAMPLES> turns;
    int32_t turnSum;
    FskBitClock clock;
    uint8_t octet;
    int bitCount;

    int32_t energy; ///< smoothed
    int32_t onThreshold;
    int32_t offThreshold; ///< with 0, the carrier is always taken to be there
    bool carrier;
    int weakBlocks;
};

void FskStartDemodulator(FskDemodulator& demodulator, const FskChannel& channel, FskClock clock);

/// What a block held: at most two octets, whether or not there is a carrier.
struct FskReception {
    std::array<uint8_t, 2> octets;
    int count;
    int32_t blockEnergy;
};

/// Takes a block of up to BLOCK_SAMPLES, a multiple of 4.
FskReception FskDemodulate(FskDemodulator& demodulator, ConstSamples block);
