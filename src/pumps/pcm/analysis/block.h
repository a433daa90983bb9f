// What passes between the equaliser and whatever decides its output.
#pragma once

#include "signal/dsp/fixed_point.h"

/// One block of symbols. The equaliser does not aim at the symbols x themselves, since the line passes neither 0 nor
/// 4000 Hz, but at their partial response x[k] - 2 x[k-2] + x[k-4].
struct PcmBlock {
    ConstLongSamples equalised;
    LongSamples target; ///< what the equaliser should have given
    Samples result;     ///< for the diagnostic capture: each symbol with its error added
    Samples decisions;

    int Size() const { return Count(equalised); }
};

/// The earlier symbols that the partial response spans.
constexpr int PARTIAL_RESPONSE_MEMORY = 4;

/// The partial response at `symbol`, which has its four predecessors before it in memory.
constexpr int32_t PartialResponse(const Sample* symbol)
{
    return symbol[0] - 2 * symbol[-2] + symbol[-4];
}

/// The symbol that an equalised value implies, given its predecessors.
constexpr int32_t ImpliedSymbol(int32_t equalised, const Sample* symbol)
{
    return equalised + 2 * symbol[-2] - symbol[-4];
}
