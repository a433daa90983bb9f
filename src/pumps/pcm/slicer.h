// Downstream decisions. The partial response links each symbol only to the second and the fourth before it, so the
// even and the odd symbols are two separate streams, each with the response 1 - 2 D + D^2.
#pragma once

#include "pumps/pcm/analysis/block.h"
#include "pumps/pcm/line_data.h"

/// A decision: the index of its magnitude, counted from the smallest, and its sign.
using PcmPoint = uint8_t;
constexpr PcmPoint POINT_NEGATIVE = 0x80;

/// The levels that can arrive at one position, and a table that finds the nearest without a search.
struct PcmDecisionTable {
    static constexpr int BUCKETS = 1024;

    int count;
    std::array<int16_t, SIGNED_UCODES> levels;  ///< increasing; the upper half holds the positive ones
    std::array<PcmPoint, SIGNED_UCODES> points; ///< of each level
    std::array<uint8_t, BUCKETS> nearby;
};

/// Fills `points` and `nearby` from at least two levels.
void PcmBuildDecisionTable(PcmDecisionTable& table);

/// The error predictor's coefficients for the last error of a stream and the one before, in Q14.
using PcmFeedbackPair = std::array<int16_t, 2>;

/// One stream's last two decisions and the errors that they left, latest first.
struct PcmPath {
    uint32_t cost;
    std::array<int16_t, 2> levels;
    std::array<int16_t, 2> errors;
};

constexpr int MAX_SURVIVORS = 16;
/// The most symbols by which the sequence search may put off its decisions.
constexpr int MAX_SEARCH_WINDOW = 96;

struct PcmStream {
    struct Branch {
        uint8_t parent;
        PcmPoint point;
    };
    using Step = std::array<Branch, MAX_SURVIVORS>;

    std::array<PcmPath, MAX_SURVIVORS> paths; ///< the best first; the plain slicer keeps only that
    int pathCount;
    static constexpr int STEPS = (MAX_SEARCH_WINDOW + BLOCK_SAMPLES) / 2;
    std::array<Step, STEPS> steps;
    /// Whether a step kept a single survivor, which every later survivor then descends from.
    std::array<bool, STEPS> converged;
};

struct PcmSlicer {
    /// A table for each level group of each constellation, with and without robbed bits.
    std::array<PcmDecisionTable, 2 * MAX_LEVEL_GROUPS> tables;
    std::array<uint8_t, PCM_POSITIONS> tableOfSymbol; ///< blocks are whole signalling cycles
    PcmFeedbackPair feedback;
    int window;
    uint32_t beam; ///< how much more than the best a survivor may cost
    std::array<PcmStream, 2> streams;
};

/// Starts from the four symbols before the next block. `window` is the delay of PcmSearchSequence, and `spacing` the
/// least distance between two points.
void PcmStartSlicer(PcmSlicer& slicer, int window, int spacing, PcmFeedbackPair feedback, ConstSamples recentSymbols);

/// Decides each symbol as the level nearest to what the earlier decisions imply. Returns the sum of squared errors.
int32_t PcmSlice(PcmSlicer& slicer, const PcmBlock& block, std::span<PcmPoint> points);

/// Follows the likeliest few sequences at once. The block's outputs come from the best so far; `points` are those of
/// `slicer.window` symbols earlier.
int32_t PcmSearchSequence(PcmSlicer& slicer, const PcmBlock& block, std::span<PcmPoint> points);
