#include "tests/support/tones.h"

#include <cmath>
#include <numbers>

std::vector<Sample> Tones(const std::vector<Sine>& tones, double seconds, int sampleRate)
{
    std::vector<double> sum(size_t(std::lround(seconds * sampleRate)));
    for (const auto [hertz, dbm] : tones) {
        const double peak = std::numbers::sqrt2 * sim::RMS_AT_0_DBM * std::pow(10, dbm / 20);
        for (size_t i = 0; i < sum.size(); ++i)
            sum[i] += peak * std::sin(2 * std::numbers::pi * hertz * double(i) / sampleRate + hertz * hertz);
    }
    return {sum.begin(), sum.end()};
}

std::vector<Sample> Play(sim::CoreHost& host, std::vector<Sample> signal)
{
    std::vector<Sample> sent(signal.size() / BLOCK_SAMPLES * BLOCK_SAMPLES);
    for (size_t at = 0; at < sent.size(); at += BLOCK_SAMPLES)
        host.Process(Samples{signal}.subspan(at, BLOCK_SAMPLES), Samples{sent}.subspan(at, BLOCK_SAMPLES));
    return sent;
}
