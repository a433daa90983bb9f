// The V.34 carrier loop and phase-jitter canceller.
#include "pumps/v34/receive/carrier.h"

#include "base/core.h"
#include "signal/dsp/energy.h"
#include "signal/dsp/oscillators.h"
#include "signal/dsp/vector.h"

#include <bit>

namespace {

using Phases = std::array<Sample, V34_BATCH_SYMBOLS>;

/// Shifts of a batch's mean phase error by Stage.
constexpr int PHASE_SHIFTS[] = {0, 3, 2, 1, 0};
constexpr int FREQUENCY_SHIFTS[] = {0, 9, 7, 5, 4};
constexpr int32_t MAX_OFFSET_STEP = Bit(32 - 6);

constexpr int32_t RADIAN = 10430;
/// About 16 degrees; it keeps the jitter canceller's sums within 32 bits.
constexpr int32_t MAX_JITTER = 2896;
/// The jitter canceller takes about 1/64 of the normalised step.
constexpr int JITTER_STEP_SHIFT = 6;
constexpr int BENEFIT_LEAK = 6;

/// A batch whose error is four times the settled level starts the search on the innermost points, and four batches
/// below twice that level end it. A worse line that lasts becomes the settled level.
constexpr int HIT_RISE = 4, CALM_RISE = 2, CALM_BATCHES = 4, MAX_REACQUIRING_BATCHES = 256;
constexpr int SETTLED_LEAK = 4;
/// The innermost points: an eighth of the mean power, or twice the least in the batch where none lies within that.
constexpr uint32_t INNER_POWER = V34_SYMBOL_RMS * V34_SYMBOL_RMS / 8;
constexpr int32_t MAX_INNER_ERROR = Bit(29);

/// By how much each symbol leads its decision. Those near the centre, which tell little, count little.
Phases PhaseErrors(const V34Batch& symbols, const V34Batch& decisions)
{
    static_assert(V34_SYMBOL_RMS == 1 << 13);
    Phases errors;
    for (int i = 0; i < V34_BATCH_SYMBOLS; ++i) {
        const int32_t cross = symbols[i].im * decisions[i].re - symbols[i].re * decisions[i].im;
        errors[i] = Saturate16(RoundShift(Saturate16(RoundShift(cross, 13)) * RADIAN, 13));
    }
    return errors;
}

uint32_t MeanSquareError(const V34Batch& symbols, const V34Batch& decisions)
{
    uint64_t sum = 0;
    for (int i = 0; i < V34_BATCH_SYMBOLS; ++i) {
        const int64_t re = decisions[i].re - symbols[i].re, im = decisions[i].im - symbols[i].im;
        sum += static_cast<uint64_t>(re * re + im * im);
    }
    return static_cast<uint32_t>(std::min<uint64_t>(sum / V34_BATCH_SYMBOLS, UINT32_MAX));
}

/// Whether the phase must be found on the innermost points. The settled level follows the error otherwise, and takes
/// a new one that lasts.
bool WatchForHits(V34Carrier& carrier, uint32_t error, bool decided)
{
    if (carrier.reacquiring) {
        carrier.calmBatches = error / CALM_RISE <= carrier.settledError ? carrier.calmBatches + 1 : 0;
        if (carrier.calmBatches < CALM_BATCHES && ++carrier.reacquiringBatches < MAX_REACQUIRING_BATCHES)
            return true;
        carrier.reacquiring = false;
        carrier.settledError = error;
        return false;
    }
    if (decided && carrier.settledError != 0 && error / HIT_RISE > carrier.settledError) {
        carrier.reacquiring = true;
        carrier.calmBatches = carrier.reacquiringBatches = 0;
        return true;
    }
    const int64_t gap = int64_t{error} - carrier.settledError;
    carrier.settledError = static_cast<uint32_t>(carrier.settledError + (gap >> SETTLED_LEAK));
    if (carrier.settledError == 0)
        carrier.settledError = error;
    return false;
}

/// The mean phase error of the batch, 2^32 to the turn, as the innermost points alone give it.
int32_t InnerPhaseError(const V34Batch& symbols, const V34Batch& decisions)
{
    uint32_t least = UINT32_MAX;
    for (const Complex16 decision : decisions)
        least = std::min(least, Norm(decision));
    const uint64_t bound = std::max(uint64_t{INNER_POWER}, uint64_t{2} * least);
    int64_t cross = 0, energy = 0;
    for (int i = 0; i < V34_BATCH_SYMBOLS; ++i) {
        const Complex16 s = symbols[i], d = decisions[i];
        if (Norm(d) > bound)
            continue;
        cross += int64_t{s.im} * d.re - int64_t{s.re} * d.im;
        energy += Norm(d);
    }
    const int64_t radians = (cross << 16) / std::max(energy, int64_t{INNER_POWER});
    return static_cast<int32_t>(std::clamp<int64_t>(radians * RADIAN, -MAX_INNER_ERROR, MAX_INNER_ERROR));
}

void V34RxJitterAdapt(V34JitterCanceller& jitter, const Phases& errors)
{
    const auto energy = static_cast<uint32_t>(DspEnergy16(jitter.history)) / 2;
    const int shift = std::max(static_cast<int>(std::bit_width(energy)), 8) + JITTER_STEP_SHIFT - 14;
    for (int k = 0; k < V34JitterCanceller::TAPS; ++k) {
        const int32_t gradient = DspDotProduct16(errors, std::span{jitter.history}.subspan(2 * k));
        jitter.taps[k] = Saturate16(jitter.taps[k] + RoundShift(gradient, shift));
    }
}

void PredictJitter(V34JitterCanceller& jitter, ConstSamples measured)
{
    DspShiftIn(jitter.history, measured);
    for (int i = 0; i < V34_BATCH_SYMBOLS; ++i) {
        const int32_t sum = DspDotProductStride2(std::span{jitter.history}.subspan(i), jitter.taps);
        jitter.prediction[i] = Wrap16(std::clamp(RoundShift(sum, 14), -MAX_JITTER, MAX_JITTER));
    }
}

void TrackJitter(V34JitterCanceller& jitter, Phases errors)
{
    Phases measured;
    for (int i = 0; i < V34_BATCH_SYMBOLS; ++i) {
        errors[i] = Wrap16(std::clamp<int32_t>(errors[i], -MAX_JITTER, MAX_JITTER));
        measured[i] = Wrap16(std::clamp(jitter.prediction[i] + errors[i], -MAX_JITTER, MAX_JITTER));
    }
    V34RxJitterAdapt(jitter, errors);
    const int32_t removed = (DspEnergy16(measured) - DspEnergy16(errors)) / V34_BATCH_SYMBOLS;
    jitter.benefit += RoundShift(removed - jitter.benefit, BENEFIT_LEAK);

    PredictJitter(jitter, measured);
    CoreTrace(Trace::PHASE_ERRORS, errors);
    CoreTrace(Trace::JITTER_PHASE, jitter.prediction);
    CoreTraceValues(Trace::JITTER_POWER, jitter.benefit);
}

} // namespace

void V34RxSetCarrier(V34Carrier& carrier, uint32_t nominalStep, int symbolRate, int frequencyOffset)
{
    carrier = {.nominalStep = nominalStep,
               .offsetStep = static_cast<int32_t>((int64_t{frequencyOffset} << 24) / symbolRate)};
}

int V34RxGetFrequencyEstimate(const V34Carrier& carrier, int symbolRate)
{
    return static_cast<int>((int64_t{carrier.offsetStep} * symbolRate + Bit(23)) >> 24);
}

void V34RxDerotate(V34Carrier& carrier, V34Batch& symbols)
{
    for (int i = 0; i < V34_BATCH_SYMBOLS; ++i) {
        const uint32_t phase = carrier.phase + (carrier.jitter.enabled ? carrier.jitter.prediction[i] << 16 : 0);
        const Complex16 turn = carrier.phasors[i] = DspPhasorFromPhase((phase + Bit(19)) >> 20);
        const Complex16 z = symbols[i];
        symbols[i] = {Saturate16(RoundShift(z.re * turn.re + z.im * turn.im, 12)),
                      Saturate16(RoundShift(z.im * turn.re - z.re * turn.im, 12))};
        carrier.phase += carrier.Step();
    }
}

void V34RxSlipLoops(V34Carrier& carrier, int symbols)
{
    carrier.phase -= symbols * carrier.Step();
    PredictJitter(carrier.jitter, std::span{carrier.jitter.prediction}.first(V34_BATCH_SYMBOLS - symbols));
}

V34Batch V34RxRemodulate(const V34Carrier& carrier, const V34Batch& error)
{
    V34Batch turned;
    for (int i = 0; i < V34_BATCH_SYMBOLS; ++i) {
        const Complex16 z = error[i], turn = carrier.phasors[i];
        turned[i] =
            Wrap16(RoundShift(z.re * turn.re - z.im * turn.im, 12), RoundShift(z.im * turn.re + z.re * turn.im, 12));
    }
    return turned;
}

void V34RxTrackLoops(V34Carrier& carrier, const V34Batch& symbols, const V34Batch& decisions, bool decided)
{
    if (carrier.stages.phase == Stage::FROZEN) {
        DspZero(carrier.jitter.prediction);
        return;
    }
    const Phases errors = PhaseErrors(symbols, decisions);
    // A step of the phase is no step of the frequency, which stays as it was until the loop has caught up.
    const bool reacquiring = WatchForHits(carrier, MeanSquareError(symbols, decisions), decided);
    const int32_t mean =
        reacquiring ? InnerPhaseError(symbols, decisions) : DspSum16(errors) * (65536 / V34_BATCH_SYMBOLS);
    carrier.phase += mean >> PHASE_SHIFTS[Raw(carrier.stages.phase)];
    if (carrier.stages.frequency != Stage::FROZEN && !reacquiring) {
        const int32_t change = RoundShift(mean / V34_BATCH_SYMBOLS, FREQUENCY_SHIFTS[Raw(carrier.stages.frequency)]);
        carrier.offsetStep = std::clamp(carrier.offsetStep + change, -MAX_OFFSET_STEP, MAX_OFFSET_STEP);
    }
    CoreTraceValues(Trace::CARRIER_LOOP, mean, carrier.offsetStep);
    if (carrier.jitter.enabled)
        TrackJitter(carrier.jitter, errors);
}
