// The resamplers between 8000 and 7200 Hz.
#include "signal/framework/resampler.h"

#include "signal/dsp/filters.h"

#include <array>

namespace {

/// Completes a table from its first rows: the whole of it reads the same backwards.
template <int Rows, int Given>
consteval auto Mirrored(const Sample (&rows)[Given][RESAMPLER_TAPS])
{
    std::array<Sample, Rows * RESAMPLER_TAPS> table{};
    for (int i = 0; i < Given * RESAMPLER_TAPS; ++i)
        table[i] = table[table.size() - 1 - i] = rows[i / RESAMPLER_TAPS][i % RESAMPLER_TAPS];
    return table;
}

constexpr auto DpDownsampleTable = Mirrored<PUMP_RATE_FACTOR>({
    {-510, -188, 530, -998, 1494, -1840, 1703, 14747, 3422, -2405, 1620, -923, 380, -22, -575, 4},
    {-436, -338, 626, -984, 1254, -1188, 188, 14315, 5275, -2824, 1612, -757, 185, 149, -625, -84},
    {-358, -464, 664, -890, 932, -513, -1066, 13474, 7176, -3038, 1454, -508, -41, 314, -652, -99},
    {-282, -560, 645, -728, 561, 131, -2024, 12269, 9037, -2998, 1145, -189, -283, 460, -653, -149},
    {-211, -623, 574, -519, 177, 696, -2667, 10763, 10763, -2667, 696, 177, -519, 574, -623, -211},
});

constexpr auto DpUpsampleTable = Mirrored<CODEC_RATE_FACTOR>({
    {315, -243, 337, -381, 390, -313, -32, 15212, 1521, -1026, 803, -632, 488, -335, 351, -15},
    {264, -135, 169, -117, -19, 350, -1302, 14754, 3301, -1730, 1178, -845, 606, -401, 368, -48},
    {206, -19, 0, 136, -393, 914, -2252, 13862, 5230, -2360, 1479, -998, 678, -432, 362, -33},
    {144, 92, -153, 357, -701, 1343, -2866, 12587, 7221, -2847, 1670, -1069, 693, -424, 330, -5},
    {86, 192, -281, 531, -923, 1615, -3150, 10997, 9176, -3129, 1721, -1046, 644, -373, 273, 35},
});

/// The same for eight outputs at a time, with the steps between the two rates.
constexpr ResamplerLanes DOWNSAMPLE_LANES =
    ResamplerLanesOf(DpDownsampleTable, CODEC_RATE_FACTOR << RESAMPLER_PHASE_SHIFT);
constexpr ResamplerLanes UPSAMPLE_LANES = ResamplerLanesOf(DpUpsampleTable, PUMP_RATE_FACTOR << RESAMPLER_PHASE_SHIFT);

} // namespace

bool DpSetCodecSampleRate(uint32_t hertz)
{
    const bool accepted = hertz == CODEC_RATE_HZ;
    CodecRate().codecRate = accepted ? hertz : 0;
    return accepted;
}

void DpSetCodecRate8000()
{
    DpSetCodecSampleRate(CODEC_RATE_HZ);
}

uint32_t DpGetCodecSampleRate()
{
    return CodecRate().codecRate;
}

ConstSamples DpGetDownsampleFilter()
{
    return DpDownsampleTable;
}

ConstSamples DpGetUpsampleFilter()
{
    return DpUpsampleTable;
}

int DpResample8000To7200(ConstSamples in, Samples out, int32_t& phase)
{
    return DspResampleLanes(in, DOWNSAMPLE_LANES, RESAMPLER_SHIFT, phase, out);
}

int DpResample7200To8000(ConstSamples in, Samples out, int32_t& phase)
{
    return DspResampleLanes(in, UPSAMPLE_LANES, RESAMPLER_SHIFT, phase, out);
}
