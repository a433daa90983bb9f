// The shapes of the handlers that modules plug into one another, and the defaults of an empty slot.
#pragma once

#include "base/message.h"

#include <algorithm>

/// Consumes a block of line samples, or fills every sample of one.
using BlockHandler = void (*)(Samples);
/// Fills the front of the span and answers how many bytes it gave.
using ByteSource = int (*)(Bytes);
/// Answers how many bytes it took.
using ByteSink = int (*)(ConstBytes);
/// Takes equalised receive points for the diagnostic capture, real and imaginary parts in turn.
using CaptureHook = void (*)(ConstSamples);

template <typename... Arguments>
void DpNoOp(Arguments...)
{}

/// No data given or taken.
template <typename... Arguments>
int CoreReturnZero(Arguments...)
{
    return 0;
}

inline void CoreTxSilence(Samples block)
{
    std::ranges::fill(block, 0);
}

inline int CoreZeroFillHook(Bytes bytes)
{
    std::ranges::fill(bytes, 0);
    return Count(bytes);
}

inline bool CtlDeclineRequest(CoreMessage&)
{
    return false;
}
