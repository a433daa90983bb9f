#include "sim/server/estimation.h"

#include "base/types.h"

#include <numbers>

namespace sim {

ToneWatch::ToneWatch(double hertz, double leastShare)
    : step(std::polar(1.0, 2 * std::numbers::pi * hertz / CODEC_RATE_HZ)), share(leastShare)
{}

int ToneWatch::Blocks(std::span<const double> block)
{
    constexpr double AUDIBLE = 50 * 50;
    Complex sum;
    double energy = 0;
    for (const double sample : block) {
        sum = sum * step + sample;
        energy += sample * sample;
    }
    const double length = double(block.size());
    return run = energy > AUDIBLE * length && 2 * std::norm(sum) / length > share * energy ? run + 1 : 0;
}

void HybridCanceller::Cancel(std::span<double> heard)
{
    for (size_t i = 0; i < heard.size(); ++i) {
        const double* sent = reference.Last(TAPS + NEAREST - 1 - i);
        heard[i] -= Dot(taps, sent);
        if (!adapting)
            continue;
        // Quickly at first, then ever more gently, so that the codec's noise averages out.
        const double step = std::min(0.5, 4.0 * TAPS / ++adaptations);
        const double change = step * heard[i] / std::inner_product(sent, sent + TAPS, sent, 1e4);
        for (size_t k = 0; k < TAPS; ++k)
            taps[k] += change * sent[k];
    }
}

} // namespace sim
