// FIR and pole-zero filters, and the polyphase resampler. The shared rules are in fixed_point.h.
//
// The FIR kernels correlate: output i is the sum over k of x[i + k] * taps[k], so taps are stored last first and x
// holds taps.size() - 1 samples of history before the block. The caller slides that history (DspSlide, DspShiftIn).
#pragma once

#include "signal/dsp/fixed_point.h"

/// y[i] = round(sum >> shift).
void DspFirFilter(ConstSamples x, ConstSamples taps, int shift, Samples y);

/// The same, saturated.
void DspFirFilterSaturating(ConstSamples x, ConstSamples taps, int shift, Samples y);

/// y[i] += round(sum >> shift): one output per input, for one of the two branches of a filter that decimates by 2.
void DspFirDecim2Accumulate(ConstSamples x, ConstSamples taps, int shift, Samples y);

/// y[i] += round(sum >> shift), into 32 bits.
void DspFirAccumulate32(ConstSamples x, ConstSamples taps, int shift, LongSamples y);

/// first[j] = sum over k of x[j * step + k] * a[k] and second[j] the same with b, in 32 bits that wrap: two filters
/// of as many taps that share their input, as the two parts of complex taps over real samples do, or the two parts
/// of the errors of a block LMS update.
void DspCorrelatePair(ConstSamples x, ConstSamples a, ConstSamples b, int step, LongSamples first, LongSamples second);

/// y[i] = round(sum >> shift), with each tap taken as round(tap >> 16).
void DspFirQ16Taps(ConstSamples x, ConstLongSamples taps, int shift, LongSamples y);

/// y[j] = (sum over k of x[j * decimation + k] * taps[k]) >> shift, unrounded.
void DspFirDecimate(ConstSamples x, ConstSamples taps, int decimation, int shift, Samples y);

/// y[j * stride] = (sum over k of x[j * decimation + k] * taps[k]) >> shift, unrounded, for every such element of y.
void DspComplexFirDecimate(ConstPoints x, ConstSamples taps, int decimation, int stride, int shift, Points y);

/// y[j] = (2^(shift-1) - 1 + sum over k of x[j * decimation + k] * taps[k]) >> shift.
void DspComplexFirDecimateComplexTaps(ConstPoints x, ConstPoints taps, int decimation, int shift, Points y);

/// y[j] = round(sum over k of x[j * decimation + k] * taps[k] >> shift).
void DspFirRealToComplex(ConstSamples x, ConstPoints taps, int decimation, int shift, Points y);

/// Pulse shaping and mixing to the carrier, for `pulse` rows of `taps` (at most MAX_SHAPED_TAPS), one row for each of
/// the `symbolSamples` samples of a symbol, the newest symbol's tap last:
///     sum(part, n) = round(sum over m of pulse[n % symbolSamples][m] * part[n / symbolSamples + m] >> shift)
///     out[n] = (sum(re, n) * cos[n] - sum(im, n) * sin[n]) >> 14
/// re and im hold taps - 1 symbols of history before the frame's symbols; cos and sin are Q14, within +-2^14.
void DspShapeAndMix(ConstSamples re, ConstSamples im, ConstSamples pulse, int taps, int symbolSamples, int shift,
                    ConstSamples cos, ConstSamples sin, Samples out);

constexpr int MAX_SHAPED_TAPS = 8;

/// y[i] = sum over k below `taps` of rows[i][k] * windows[i][k]: the dot products of a filter whose row and input
/// change with each output.
void DspDotProductsAt(std::span<const Sample* const> rows, std::span<const Sample* const> windows, int taps,
                      LongSamples y);

constexpr int MAX_IIR_ORDER = 64;

/// Filters x in place, with exact 64-bit sums and coefficients of q fraction bits:
///     w[t] = x[t] - round(sum over k of a[k] * w[t-1-k] >> q)
///     y[t] = round(sum over k of b[k] * w[t-k] >> q)
/// `state` holds the latest values of w, oldest first, and is kept up to date. It has at least a.size() and
/// b.size() - 1 elements, and at most MAX_IIR_ORDER.
void DspIirFilter(ConstSamples b, ConstSamples a, int q, LongSamples state, Samples x);

/// The same with a leading numerator coefficient of 1, which b leaves out.
void DspIirFilterUnitLead(ConstSamples b, ConstSamples a, int q, LongSamples state, Samples x);

/// The resampler's phase accumulator counts 2^18 per row of the filter, so rows * 2^18 per input sample.
constexpr int RESAMPLER_PHASE_SHIFT = 18;

/// Fills y from x through the nearest row of `filter` (rows of `taps` each), rounded by `shift`, adding `step` to
/// `phase` after each output. `phase` is at least -2^17. Returns the input samples used up; the phase is left within
/// one sample. A silent x costs no filtering.
int DspResamplePolyphase(ConstSamples x, ConstSamples filter, int taps, int shift, int32_t step, int32_t& phase,
                         Samples y);

/// A filter of 16-tap rows for a step of whole rows, laid out so that eight outputs are worked out side by side: from
/// each row that the first of them may take, the rows of all eight, each moved to where its window lies among eight
/// successive ones, in the pairs of taps that a multiply-add takes. The even outputs' windows lie two inputs apart,
/// and so do the odd ones', so that each pair of taps meets the inputs of four outputs in one load.
struct ResamplerLanes {
    static constexpr int TAPS = 16;
    static constexpr int LANES = 8;
    static constexpr int MAX_ROWS = 10;
    /// A lane's row starts at most one input later than its window, where a step goes past the last row or back past
    /// the first.
    static constexpr int PAIRS = TAPS / 2 + 1;

    struct From {
        int offset;  ///< of the first lane's window, in inputs from the first output's
        int nextRow; ///< the row of the ninth output
        int inputs;  ///< that the eight take
        /// [pair][even or odd outputs][2 * output of those + tap of the pair]
        alignas(16) Sample pairs[PAIRS][2][LANES];
    };

    ConstSamples filter;
    int32_t step;
    int rowStep; ///< in rows, with wholeInputs inputs, and one more input on passing the last row
    int wholeInputs;
    From from[MAX_ROWS];
};

/// Not defined: a layout that calls it does not compile.
void ResamplerLanesCannotHold();

/// `filter` holds at most MAX_ROWS rows; `step` is a whole number of them.
consteval ResamplerLanes ResamplerLanesOf(ConstSamples filter, int32_t step)
{
    constexpr int TAPS = ResamplerLanes::TAPS, LANES = ResamplerLanes::LANES;
    const int rows = static_cast<int>(filter.size()) / TAPS, stepRows = step >> RESAMPLER_PHASE_SHIFT;
    if (rows > ResamplerLanes::MAX_ROWS || step % Bit(RESAMPLER_PHASE_SHIFT) != 0)
        ResamplerLanesCannotHold();
    ResamplerLanes lanes{filter, step, stepRows % rows, stepRows / rows, {}};
    for (int first = 0; first < rows; ++first) {
        ResamplerLanes::From& from = lanes.from[first];
        int row = first, input = 0;
        int rowAt[LANES], inputAt[LANES];
        for (int j = 0; j < LANES; ++j) {
            rowAt[j] = row;
            inputAt[j] = input;
            row += lanes.rowStep;
            input += lanes.wholeInputs;
            if (row >= rows) {
                row -= rows;
                ++input;
            }
        }
        from.offset = inputAt[0];
        for (int j = 0; j < LANES; ++j)
            from.offset = inputAt[j] - j < from.offset ? inputAt[j] - j : from.offset;
        from.nextRow = row;
        from.inputs = input;
        for (int j = 0; j < LANES; ++j) {
            const int delay = inputAt[j] - j - from.offset;
            if (delay > 2 * ResamplerLanes::PAIRS - TAPS)
                ResamplerLanesCannotHold();
            for (int k = 0; k < 2 * ResamplerLanes::PAIRS; ++k) {
                const int tap = k - delay;
                from.pairs[k / 2][j % 2][2 * (j / 2) + k % 2] =
                    tap >= 0 && tap < TAPS ? filter[rowAt[j] * TAPS + tap] : Sample{0};
            }
        }
    }
    return lanes;
}

/// DspResamplePolyphase through the filter and with the step of `lanes`; the outputs are the same.
int DspResampleLanes(ConstSamples x, const ResamplerLanes& lanes, int shift, int32_t& phase, Samples y);
