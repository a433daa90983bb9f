// The IMA ADPCM encoder and decoder.
#include "signal/voice/adpcm.h"

#include "signal/dsp/fixed_point.h"

namespace {

constexpr int16_t STEP_SIZES[] = {
    7,    8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,   28,
    31,   34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,  118,
    130,  143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,  494,
    544,  598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878, 2066,
    2272, 2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845, 8630,
    9493, 10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
constexpr int8_t INDEX_CHANGES[] = {-1, -1, -1, -1, 2, 4, 6, 8};

constexpr uint8_t NEGATIVE = 8;
/// Each of the three bits below the sign stands for half as much of the step as the one before.
constexpr uint8_t WHOLE_STEP = 4;

} // namespace

uint8_t VoiceEncodeAdpcm(AdpcmState& state, Sample sample)
{
    uint8_t code = sample < state.predictor ? NEGATIVE : 0;
    int32_t rest = Abs(sample - state.predictor);
    for (int32_t bit = WHOLE_STEP, step = STEP_SIZES[state.index]; bit != 0; bit >>= 1, step >>= 1) {
        if (rest >= step) {
            code |= bit;
            rest -= step;
        }
    }
    VoiceDecodeAdpcm(state, code);
    return code;
}

Sample VoiceDecodeAdpcm(AdpcmState& state, uint8_t code)
{
    int32_t step = STEP_SIZES[state.index];
    int32_t change = step >> 3;
    for (int32_t bit = WHOLE_STEP; bit != 0; bit >>= 1, step >>= 1)
        change += code & bit ? step : 0;
    state.predictor = Saturate16(state.predictor + (code & NEGATIVE ? -change : change));
    state.index = std::clamp(state.index + INDEX_CHANGES[code % NEGATIVE], 0, Count(STEP_SIZES) - 1);
    return static_cast<Sample>(state.predictor);
}
