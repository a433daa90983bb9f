// The filters of V.8's tone detectors, in Q15.
// Written by scripts/design-filters from scripts/filters/signalling.py; do not edit.
#pragma once

#include "signal/dsp/fixed_point.h"

/// The narrowest filter for 2100 Hz.
inline constexpr int16_t V8_ANSWER_NARROW_FILTER[32] = {-323, 10,  387,  -557, -416, 659,  69,   -718, 260, 596,  -475,
                                                        -232, 663, -118, -648, 410,  410,  -648, -118, 663, -232, -475,
                                                        596,  260, -718, 69,   659,  -416, -557, 387,  10,  -323};

/// 1600 to 2900 Hz, without our own CI.
inline constexpr int16_t V8_ANSWER_WIDE_FILTER[32] = {220,  -321, 101, 237,   -154, 123,  -482,  359, 401,  -506, 10,
                                                      -642, 1448, 461, -3288, 2106, 2106, -3288, 461, 1448, -642, 10,
                                                      -506, 401,  359, -482,  123,  -154, 237,   101, -321, 220};

/// The narrowest filter for 980 Hz that stops our own ANSam.
inline constexpr int16_t V8_TONEQ_FILTER[32] = {1332,  1708,  1320,  -504, -2084, -1812, -366, 1062,  1871,  1547,  67,
                                                -1572, -2065, -1033, 640,  1763,  1763,  640,  -1033, -2065, -1572, 67,
                                                1547,  1871,  1062,  -366, -1812, -2084, -504, 1320,  1708,  1332};
