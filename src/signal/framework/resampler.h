// The codec's sample rate, and the resamplers between it and the 7200 Hz of the slower pumps.
#pragma once

#include "signal/dsp/fixed_point.h"

constexpr int RESAMPLER_TAPS = 16;
constexpr int RESAMPLER_SHIFT = 14;
/// Nine pump samples last as long as ten codec samples.
constexpr int PUMP_RATE_FACTOR = 9;
constexpr int CODEC_RATE_FACTOR = 10;

struct CodecRateState {
    uint32_t codecRate; ///< Hz; 0 after a rate was refused
};

CodecRateState& CodecRate();

/// Accepts CODEC_RATE_HZ only.
bool DpSetCodecSampleRate(uint32_t hertz);
void DpSetCodecRate8000();
uint32_t DpGetCodecSampleRate();

/// The tables for DspResamplePolyphase: 9 rows from 8000 to 7200 Hz, 10 rows back, each of RESAMPLER_TAPS.
ConstSamples DpGetDownsampleFilter();
ConstSamples DpGetUpsampleFilter();

/// Fill `out` and answer the input samples used up; `in` holds RESAMPLER_TAPS more than those. A stream's phase starts
/// at 0.
int DpResample8000To7200(ConstSamples in, Samples out, int32_t& phase);
int DpResample7200To8000(ConstSamples in, Samples out, int32_t& phase);
