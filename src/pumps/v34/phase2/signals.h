// The signals of phase 2 and what its receivers notice in them. Phase 2 counts everything in samples at 9600 Hz.
#pragma once

#include "base/types.h"

constexpr int PHASE2_RATE_HZ = 9600;
constexpr int PHASE2_FRAME = 48;

constexpr int Phase2Ms(int milliseconds)
{
    return milliseconds * PHASE2_RATE_HZ / 1000;
}

/// Between samples and the 1/16 ms of the training record.
constexpr int32_t Phase2SamplesToTime(int32_t samples)
{
    return samples * 5 / 3;
}

constexpr int32_t Phase2TimeToSamples(int32_t time)
{
    return time * 3 / 5;
}

/// What the transmitter sends, or the receiver listens for.
enum class Phase2Signal : int32_t {
    SILENCE = 0,
    INFO0 = 1,
    INFO1 = 2,
    INFO0_AGAIN = 3, ///< never with the long preamble
    ONES = 4,        ///< INFOMARKS
    TONE = 5,        ///< tone B of the calling modem, tone A of the answering one
    L1 = 7,
    L2 = 8,
    QUICK_CONNECT = 10, ///< TONEq and ANSpcm, on the codec's own samples
    INFO0_OR_HOLD = 11,
    HOLD = 12,
};

/// What happened in one frame. The sequence polls these, and they are cleared after each of its receive steps.
struct Phase2Events {
    bool energy;
    bool tone; ///< the carrier was unmodulated
    bool reversal;
    bool allOnes;
    bool frameSent;       ///< the transmit queue is empty
    bool frameNearlySent; ///< it will be after the next frame

    bool qts;
    bool qtsBar;
    bool reversalPhaseFound;
    bool answerTone;
};
