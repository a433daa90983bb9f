// The upstream interpolator and output filter.
#include "pumps/pcm/upstream_interpolator.h"

#include "base/core.h"
#include "pumps/pcm/front_end.h"
#include "pumps/pcm/interpolator_bank.h"

namespace {

constexpr int INTERPOLATOR_TAPS = 32;
constexpr auto PcmUpstreamInterpolatorTable = MakeInterpolatorBank<INTERPOLATOR_TAPS>(1, 5.5, 32445);
constexpr int32_t INITIAL_PHASE = INTERPOLATOR_SAMPLE / 4;
/// The interpolator makes whole multiples of this many samples.
constexpr int GRANULE = 8;

constexpr int OUTPUT_TAPS = 64;

consteval std::array<int16_t, OUTPUT_TAPS> Antisymmetric(const std::array<int16_t, OUTPUT_TAPS / 2>& half)
{
    std::array<int16_t, OUTPUT_TAPS> taps{};
    for (int k = 0; k < Count(half); ++k) {
        taps[k] = half[k];
        taps[OUTPUT_TAPS - 1 - k] = static_cast<int16_t>(-half[k]);
    }
    return taps;
}

/// Q14: flat over the voice band, with nothing at 0 or 4000 Hz.
constexpr auto PcmUpstreamOutputFilter =
    Antisymmetric({234, -14, 138, -21, 177, -28, 221, -34, 270,  -38, 325,  -39, 386,  -34,  453,  -22,
                   529, 1,   615, 40,  717, 105, 845, 210, 1022, 392, 1301, 746, 1864, 1675, 3868, 10027});

int Staged(const UpstreamInterpolator& up)
{
    return up.upStageWrite - INTERPOLATOR_TAPS - up.upFillOffset;
}

int Finished(const UpstreamInterpolator& up)
{
    return up.upOutWrite - OUTPUT_TAPS;
}

void Generate(UpstreamInterpolator& up)
{
    std::array<Sample, BLOCK_SAMPLES> buffer;
    const ConstSamples values = std::span{buffer}.first(up.upGenerator(buffer));
    CoreTrace(Trace::UPSTREAM_SYMBOLS, values);
    DspCopy(values, std::span{up.upStage}.subspan(up.upStageWrite));
    up.upStageWrite += Count(values);
}

void Interpolate(UpstreamInterpolator& up)
{
    const int count = std::clamp(Staged(up), 0, BLOCK_SAMPLES) / GRANULE * GRANULE;
    if (count == 0)
        return;
    const int32_t drift = -PcmFrontEnd().timingDrift;
    const Samples out = std::span{up.upOut}.subspan(up.upOutWrite, count);
    up.upPhase = PcmInterpolate(PcmUpstreamInterpolatorTable, 14, up.upStage, up.upPhase, drift, out) - up.upStep;
    up.upOutWrite += count;

    const int consumed = count + WrapInterpolatorPhase(up.upPhase);
    DspSlide(std::span{up.upStage}.first(up.upStageWrite), consumed);
    up.upStageWrite -= consumed;

    CoreTraceValues(Trace::UPSTREAM_CLOCK, up.upStep, up.upPhase, drift, up.upPhase >> INTERPOLATOR_ROW_SHIFT,
                    up.upOutWrite, up.upStageWrite);
    up.upStep = 0;
}

} // namespace

void PcmSetFrameParameter(UpstreamInterpolator& up, UpstreamGenerator generator)
{
    up.upGenerator = generator;
    PcmResetUpstreamInterpolator(up, 0);
}

void PcmResetUpstreamInterpolator(UpstreamInterpolator& up, int fill)
{
    up.upFillOffset = fill;
    up.upStep = 0;
    up.upPhase = INITIAL_PHASE;
    up.upStage = {};
    up.upStageWrite = INTERPOLATOR_TAPS + fill;
    up.upOut = {};
    up.upOutWrite = OUTPUT_TAPS;
}

void PcmSetUpstreamTimingStep(UpstreamInterpolator& up, uint16_t fraction)
{
    up.upStep = fraction * (INTERPOLATOR_SAMPLE >> 16);
}

void PcmUpstreamTxBlock(UpstreamInterpolator& up, Samples out)
{
    while (Finished(up) < Count(out) || Staged(up) >= GRANULE) {
        if (Finished(up) < Count(out))
            Generate(up);
        Interpolate(up);
    }

    const ConstSamples fresh = std::span{up.upOut}.subspan(OUTPUT_TAPS, out.size());
    CoreTrace(Trace::UPSTREAM_SAMPLES, fresh);
    PcmStoreEchoReference(fresh);
    DspFirFilter(up.upOut, PcmUpstreamOutputFilter, 14, out);
    DspSlide(std::span{up.upOut}.first(up.upOutWrite), out.size());
    up.upOutWrite -= Count(out);
}
