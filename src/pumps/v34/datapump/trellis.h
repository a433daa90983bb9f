// The subsets, the three convolutional codes and the precoder (V.34 clause 9.6), shared by encoder and decoder.
#pragma once

#include "pumps/v34/datapump/constellation.h"

/// The subset of a lattice point, 0 to 7. Its two low bits count the clockwise quarter turns from a labelled point.
constexpr int V34Subset2D(Complex16 point)
{
    // A nibble for each of the four rows and columns that bits 8 and 9 of the parts choose, row by row, so that the
    // table lies in a register and not in memory.
    constexpr uint64_t NIBBLES = 0x2561'7034'6125'3470;
    return static_cast<int>(NIBBLES >> (16 * (point.im >> 8 & 3) + 4 * (point.re >> 8 & 3)) & 7);
}

/// The nibbles of V34Subset4D, a row for each first subset. A constant here, as one inside the function would be
/// copied to the stack at every call.
inline constexpr uint32_t V34_SUBSETS_4D[] = {0x99881100, 0xBAAB3223, 0xCCDD4455, 0xEFFE6776,
                                              0x11009988, 0x3223BAAB, 0x4455CCDD, 0x6776EFFE};

/// The four bits that the subsets of a 4D symbol's two points feed to the convolutional encoder.
constexpr int V34Subset4D(int first, int second)
{
    return V34_SUBSETS_4D[first] >> 4 * second & 0xF;
}

/// The encoder's state after a 4D symbol. Bit 0 of a state sets the parity of the next symbol's two subsets.
constexpr int V34NextTrellisState(int states, int state, int subset4D)
{
    const auto s = [=](int bit) { return state >> bit & 1; };
    const auto y = [=](int bit) { return subset4D >> bit & 1; };
    if (states == 16)
        return (s(1) ^ y(0)) | (s(2) ^ y(1)) << 1 | (s(3) ^ s(0) ^ y(1)) << 2 | s(0) << 3;
    if (states == 32)
        return (s(1) ^ y(1)) | (s(2) ^ y(3)) << 1 | (s(3) ^ y(0)) << 2 | (s(4) ^ y(1)) << 3 | s(0) << 4;
    return (s(1) ^ s(3) ^ y(1)) | s(0) << 1 | s(3) << 2 | (s(3) ^ s(4) ^ y(0)) << 3 |
           (s(2) ^ s(4) ^ s(5) ^ y(2) ^ (s(3) & y(1))) << 4 | (s(4) ^ s(5) ^ y(3) ^ (s(3) & (s(4) ^ y(0)))) << 5;
}

/// V34NextTrellisState for one code, a row of the sixteen 4D subsets for each state.
template <int States>
inline constexpr auto V34_TRELLIS_STEPS = [] {
    std::array<std::array<uint8_t, 16>, States> steps{};
    for (int state = 0; state < States; ++state)
        for (int subset4D = 0; subset4D < 16; ++subset4D)
            steps[state][subset4D] = static_cast<uint8_t>(V34NextTrellisState(States, state, subset4D));
    return steps;
}();

/// V34NextTrellisState by table, for the encoders' loops: a load where the bits would take a dozen steps.
inline int V34StepTrellis(int states, int state, int subset4D)
{
    return states == 64   ? V34_TRELLIS_STEPS<64>[state][subset4D]
           : states == 32 ? V34_TRELLIS_STEPS<32>[state][subset4D]
                          : V34_TRELLIS_STEPS<16>[state][subset4D];
}

/// Predicts what the far receiver's filter will add to the next point.
struct V34Precoder {
    std::array<Complex16, 3> history; ///< of sent points, the newest first
    Complex16 prediction;

    /// The lattice vector nearest to the prediction, halves going towards zero.
    constexpr Complex16 Offset(int step) const
    {
        const auto nearest = [=](int part) { return (part + step / 2 - (part >= 0)) & -step; };
        return Wrap16(nearest(prediction.re), nearest(prediction.im));
    }

    /// The point to send so that the far filter puts out `target`.
    constexpr Complex16 Advance(const V34Precoding& h, Complex16 target)
    {
        history = {Wrap16(target.re - prediction.re, target.im - prediction.im), history[0], history[1]};
        int64_t re = 0, im = 0;
        for (size_t k = 0; k < h.size(); ++k) {
            re += int64_t{h[k].re * history[k].re} - h[k].im * history[k].im;
            im += int64_t{h[k].re * history[k].im} + h[k].im * history[k].re;
        }
        const auto nearest = [](int64_t sum) { return static_cast<int32_t>((sum + Q14_ONE / 2 - (sum >= 0)) >> 14); };
        prediction = Wrap16(nearest(re), nearest(im));
        return history[0];
    }
};

/// Each part = saturated (part * gain) >> shift, rounded or truncated.
void V34ScaleParts(Points points, int16_t gain, int shift, bool rounding);

/// Brings precoded lattice points to the level at which they are sent.
void V34ScaleForLine(const V34FrameParameters& frame, Points points);
