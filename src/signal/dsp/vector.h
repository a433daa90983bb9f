// Element-wise arithmetic, copies and fills. The shared rules are in fixed_point.h.
#pragma once

#include "signal/dsp/fixed_point.h"

/// out = a + b, or a - b.
void DspAdd16(ConstSamples a, ConstSamples b, Samples out);
void DspSub16(ConstSamples a, ConstSamples b, Samples out);
void DspAdd32(ConstLongSamples a, ConstLongSamples b, LongSamples out);
void DspSub32(ConstLongSamples a, ConstLongSamples b, LongSamples out);
void DspSub32To16(ConstLongSamples a, ConstLongSamples b, Samples out);

/// out = round(x >> 16): the taps of an adaptive filter from their accumulators.
void DspRoundUpperHalves(ConstLongSamples x, Samples out);

/// out = x + constant.
void DspAddConst16(ConstSamples x, int constant, Samples out);

/// out = -x; -32768 stays as it is.
void DspNegate16(ConstSamples x, Samples out);

/// Moves every value one step towards zero: the leak of an adaptive filter.
void DspStepTowardZero16(Samples values);

/// out = (a * b) >> shift.
void DspMulShift16(ConstSamples a, ConstSamples b, int shift, Samples out);

/// out = (x * gain) >> shift, the gain being its low 16 bits. With a gain above 5200, a result that wraps to the wrong
/// sign becomes +-32767.
void DspScaleShift16(ConstSamples x, int gain, int shift, Samples out);

/// out = (x * gain) >> shift, rounded to nearest when `rounding`, and saturated to 16 bits. The gain may exceed 16
/// bits as long as no product exceeds 32.
void DspScaleSaturate16(ConstSamples x, int32_t gain, int shift, bool rounding, Samples out);

/// out = a + (((b - a) * weight) >> shift).
void DspInterpolate16(ConstSamples a, ConstSamples b, int weight, int shift, Samples out);

/// The same with the weight round((phase + i * step) >> 16) for element i. Returns the phase after the last element.
int32_t DspInterpolateRamp16(ConstSamples a, ConstSamples b, int32_t phase, int32_t step, int shift, Samples out);

/// out[i] = table[index[i]].
void DspGather16(std::span<const uint16_t> index, ConstSamples table, Samples out);

/// out[i] = pair number symbols[i] of a table of (re, im) bytes.
void DspLookupComplex8(std::span<const uint16_t> symbols, std::span<const int8_t> table, Points out);

void DspComplexRealPart16(ConstPoints x, Samples out);

/// out = (a * b) >> 14, and (a * conj(b)) >> 14.
void DspComplexMulQ14(ConstPoints a, ConstPoints b, Points out);
void DspComplexMulConjQ14(ConstPoints a, ConstPoints b, Points out);

/// out[i] = (x[i] * gains[i]) >> 14.
void DspComplexScaleQ14(ConstSamples gains, ConstPoints x, Points out);

/// Rotates in place to the left by `places` modulo the length; a negative number rotates to the right.
void DspRotateLeft8(Bytes values, int places);
void DspRotateLeft16(Samples values, int places);

/// Copies all of `from`, of any element type, to the start of `to`. The two may overlap. Returns the rest of `to`.
template <typename From, typename To>
auto DspCopy(const From& from, To&& to)
{
    const std::span source{from};
    const std::span target{to};
    static_assert(std::is_same_v<typename decltype(source)::value_type, typename decltype(target)::value_type>);
    const auto rest = target.subspan(source.size());
    if (!source.empty())
        __builtin_memmove(target.data(), source.data(), source.size_bytes());
    return rest;
}

/// Drops the `count` oldest elements of a history line by moving the rest to its start.
template <typename Line>
void DspSlide(Line&& line, size_t count)
{
    DspCopy(std::span{line}.subspan(count), line);
}

/// Slides a history line and puts `block` at its end, which is returned.
template <typename Line, typename Block>
auto DspShiftIn(Line&& line, const Block& block)
{
    DspSlide(line, std::size(block));
    const auto newest = std::span{line}.last(std::size(block));
    DspCopy(block, newest);
    return newest;
}

template <typename Range, typename Value>
void DspFill(Range&& range, Value value)
{
    std::ranges::fill(range, static_cast<std::ranges::range_value_t<Range>>(value));
}

template <typename Range>
void DspZero(Range&& range)
{
    std::ranges::fill(range, std::ranges::range_value_t<Range>{});
}

/// Copies a string, cut to fit `to` with its NUL. Returns the part of `to` that starts at that NUL.
std::span<char> DspCopyString(const char* from, std::span<char> to);

/// The same, after the string that `to` already holds.
std::span<char> DspAppendString(const char* from, std::span<char> to);
