// The V.34 noise predictor.
#include "pumps/v34/receive/noise_predictor.h"

#include "base/core.h"

namespace {

constexpr int LEVEL_LEAK = 4;
/// A batch takes this part of the step that would null its correlation.
constexpr int STEP_DIVISOR = 32;

} // namespace

uint32_t V34AveragePower(uint32_t level, const V34Batch& points)
{
    uint32_t mean = 0;
    for (const Complex16 point : points)
        mean += (Norm(point) + V34_BATCH_SYMBOLS / 2) / V34_BATCH_SYMBOLS;
    return level - (level >> LEVEL_LEAK) + std::min(mean, UINT32_MAX >> LEVEL_LEAK);
}

void V34RxPredictNoise(V34NoisePredictor& predictor, const V34Batch& error, uint32_t errorLevel)
{
    V34Batch whitened;
    int64_t gradient[3][2]{};
    auto& past = predictor.history;
    for (int i = 0; i < V34_BATCH_SYMBOLS; ++i) {
        Complex32 sum{};
        for (size_t k = 0; k < past.size(); ++k) {
            sum.re += predictor.taps[k].re * past[k].re - predictor.taps[k].im * past[k].im;
            sum.im += predictor.taps[k].re * past[k].im + predictor.taps[k].im * past[k].re;
        }
        const Complex16 left = whitened[i] =
            Wrap16(error[i].re + RoundShift(sum.re, 14), error[i].im + RoundShift(sum.im, 14));
        for (size_t k = 0; k < past.size(); ++k) {
            gradient[k][0] += left.re * past[k].re + left.im * past[k].im;
            gradient[k][1] += left.im * past[k].re - left.re * past[k].im;
        }
        past = {error[i], past[0], past[1]};
    }

    const auto stepped = [&](int16_t tap, int64_t slope) {
        const int64_t step = slope * (Q14_ONE / STEP_DIVISOR) / (int64_t{errorLevel} + 1);
        return static_cast<int16_t>(std::clamp<int64_t>(tap - step, -Q15_ONE, Q15_ONE));
    };
    for (size_t k = 0; k < past.size(); ++k)
        predictor.taps[k] = {stepped(predictor.taps[k].re, gradient[k][0]),
                             stepped(predictor.taps[k].im, gradient[k][1])};
    predictor.level = V34AveragePower(predictor.level, whitened);
    CoreTrace(Trace::PREDICTION_ERROR, whitened);
}
