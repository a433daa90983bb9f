#include "service/resampler.h"

#include "signal/dsp/fixed_point.h"

#include <numeric>

namespace {

using Filter = std::array<Sample, VOICE_FILTER_TAPS>;

/// A linear-phase low-pass in Q14: within 1 dB of unity up to 3.6 kHz, and 50 dB down from 4 kHz.
constexpr Filter VoicePrototypeFilter = [] {
    Filter taps{-26, -51, -61, -95, -112, -135, -141, -141, -122, -99,  -64,  -24,  13,   44,   65,   70,
                62,  38,  11,  -19, -44,  -58,  -59,  -46,  -24,  5,    33,   54,   62,   56,   36,   7,
                -25, -50, -66, -66, -51,  -23,  12,   46,   70,   79,   69,   41,   3,    -38,  -72,  -90,
                -88, -64, -24, 24,  70,   101,  110,  93,   52,   -4,   -64,  -110, -134, -127, -88,  -26,
                48,  114, 159, 169, 137,  70,   -20,  -114, -188, -224, -207, -138, -28,  103,  223,  303,
                318, 254, 119, -72, -276, -449, -544, -517, -347, -28,  414,  936,  1474, 1960, 2326, 2524};
    std::copy_n(taps.begin(), VOICE_FILTER_TAPS / 2, taps.rbegin());
    return taps;
}();

/// One row for each of the output samples between two input samples.
consteval Filter SvcBuildPolyphaseTable(const Filter& prototype, int phases)
{
    const int taps = Count(prototype) / phases;
    Filter table{};
    for (int phase = 0; phase < phases; ++phase)
        for (int k = 0; k < taps; ++k)
            table[phase * taps + k] = Wrap16(phases * prototype[phases * (taps - 1 - k) + phase]);
    return table;
}

constexpr Filter VoicePolyphaseTable = SvcBuildPolyphaseTable(VoicePrototypeFilter, VOICE_RATE_FACTOR);

int32_t SvcFirDot(ConstSamples x, ConstSamples taps)
{
    return std::inner_product(taps.begin(), taps.end(), x.begin(), int32_t{0});
}

/// Each output moves on by `step` rows, and `phases` rows make one input sample. Slides the history for the next block.
void SvcResample(Samples x, const Filter& rows, int phases, int step, Samples y)
{
    const int taps = Count(rows) / phases;
    for (int n = 0; n < Count(y); ++n) {
        const ConstSamples row = ConstSamples(rows).subspan(n * step % phases * taps, taps);
        y[n] = Saturate16(RoundShift(SvcFirDot(x.subspan(n * step / phases), row), 14));
    }
    std::ranges::copy(x.last(VOICE_FILTER_TAPS), x.begin());
}

} // namespace

void SvcDecimator::Convert(const VoiceSoundBlock& sound, VoiceLineBlock& line)
{
    std::ranges::copy(sound, decimatorBuffer.begin() + VOICE_FILTER_TAPS);
    SvcResample(decimatorBuffer, VoicePrototypeFilter, 1, VOICE_RATE_FACTOR, line);
}

void SvcInterpolator::Convert(VoiceSoundBlock& sound)
{
    SvcResample(interpolatorBuffer, VoicePolyphaseTable, VOICE_RATE_FACTOR, 1, sound);
}
