// What the transmitter and the receiver of phase 2's 600 bit/s DPSK share.
#pragma once

#include "base/modulation.h"
#include "pumps/v34/phase2/signals.h"
#include "signal/dsp/fixed_point.h"

constexpr int DPSK_SYMBOL = 16;
constexpr int DPSK_SYMBOLS_PER_FRAME = PHASE2_FRAME / DPSK_SYMBOL;

/// Four symbols long. Any four taps a symbol apart add up to about 1971, so equal symbols make a steady tone.
inline constexpr std::array<Sample, 4 * DPSK_SYMBOL> DPSK_PULSE = [] {
    std::array<Sample, 4 * DPSK_SYMBOL> pulse = {12,   -2,   -8,   -19,  -36,  -58,  -86,  -120, -157, -197, -236,
                                                 -270, -296, -309, -303, -276, -221, -136, -20,  129,  309,  517,
                                                 748,  996,  1251, 1505, 1747, 1968, 2158, 2308, 2413, 2466};
    std::reverse_copy(pulse.begin(), pulse.begin() + pulse.size() / 2, pulse.begin() + pulse.size() / 2);
    return pulse;
}();

/// One turn in eighths, Q12.
inline constexpr std::array<Complex16, 8> DPSK_CARRIER = {
    {{4096, 0}, {2896, 2896}, {0, 4096}, {-2896, 2896}, {-4096, 0}, {-2896, -2896}, {0, -4096}, {2896, -2896}}};

/// Eighths of a turn per sample: the calling modem sends at 1200 Hz, the answering one at 2400 Hz.
constexpr int DpskCarrierStep(Role sender)
{
    return sender == Role::CALLING ? 1 : 2;
}
