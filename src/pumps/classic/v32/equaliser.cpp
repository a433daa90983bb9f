#include "pumps/classic/v32/equaliser.h"

#include "base/core.h"
#include "signal/dsp/adaptive.h"
#include "signal/dsp/energy.h"
#include "signal/dsp/filters.h"
#include "signal/dsp/oscillators.h"
#include "signal/dsp/vector.h"

namespace {

constexpr int OUTPUT_SHIFT = 11;
constexpr int PHASOR_NUDGE = 7;
constexpr int JITTER_WEIGHT = 8;
/// 30 Hz.
constexpr int32_t MAX_ECHO_INTEGRAL = 0x506CBDDA;

struct LoopShifts {
    int proportional;
    int integral;
};

// By Gear.
constexpr int MAIN_STEP_SHIFT[] = {17, 18, 19};
constexpr int CANCELLER_STEP_SHIFT[] = {18, 19, 20};
constexpr LoopShifts CARRIER_SHIFTS[] = {{1, 5}, {4, 8}, {6, 10}};
constexpr LoopShifts ECHO_CARRIER_SHIFTS[] = {{0, 9}, {1, 3}, {3, 5}};

/// The carrier makes three quarter turns a symbol, so the phasor makes one, and rate(i) / 2^18 radians more.
template <typename Rate>
void RunOscillator(V32CarrierLoop& loop, Rate rate)
{
    Complex32 fine{loop.phasor.re << 16, loop.phasor.im << 16};
    Complex16 z = loop.phasor;
    for (int i = 0; i < V32_GROUP_SYMBOLS; ++i) {
        loop.phasors[i] = z;
        const int32_t turn = Wrap16(rate(i));
        const int32_t droop = Wrap16(RoundShift(turn * turn, 15));
        fine = {RoundShift(z.im * droop, 6) - RoundShift(z.re * turn, 2) - fine.im,
                fine.re - RoundShift(z.re * droop, 6) - RoundShift(z.im * turn, 2)};
        z = Wrap16(RoundShift(fine.re, 16), RoundShift(fine.im, 16));
    }
    loop.phasor = z;
    DspStabilisePhasor(loop.phasor, Q14_ONE, PHASOR_NUDGE);
}

void Apply(const V32AdaptiveFilter& filter, int shift, V32Points& out)
{
    DspFirRealToComplex(filter.history, filter.taps, V32_SYMBOL_SAMPLES, shift, out);
}

void AddTo(V32Points& sum, const V32Points& points)
{
    DspAdd16(Interleaved(sum), ConstInterleaved(points), Interleaved(sum));
}

void Update(V32AdaptiveFilter& filter, const V32Points& errors, const V32CarrierLoop& loop, int shift)
{
    if (!filter.adapt)
        return;
    V32Points passband;
    DspComplexMulConjQ14(errors, loop.phasors, passband);
    DspLmsUpdateComplexTaps(filter.history, passband, V32_SYMBOL_SAMPLES, shift, filter.taps);
}

void TrackCarrier(V32Equaliser& eq, const V32Points& decisions)
{
    V32Phases errors;
    int32_t sum = 0;
    for (int i = 0; i < V32_GROUP_SYMBOLS; ++i) {
        const int32_t lag = decisions[i].im * eq.output[i].re - eq.output[i].im * decisions[i].re;
        errors[i] = Wrap16(lag >> 14);
        sum += lag;
    }
    V32CarrierLoop& loop = eq.carrier;
    const LoopShifts shifts = CARRIER_SHIFTS[Raw(eq.carrierGear)];
    loop.proportional = loop.phaseOn ? sum >> shifts.proportional : 0;
    if (loop.frequencyOn)
        loop.integral += sum >> shifts.integral;
    CoreTraceValues(Trace::CARRIER_LOOP, sum, loop.proportional, loop.integral);
    V32UpdateJitter(eq.jitter, errors);
}

void TrackEchoCarrier(V32Equaliser& eq, const V32Points& errors)
{
    V32CarrierLoop& loop = eq.echoCarrier;
    const LoopShifts shifts = ECHO_CARRIER_SHIFTS[Raw(eq.carrierGear)];
    const int32_t sum = DspPhaseErrorSum(errors, eq.farOutput);
    loop.proportional = loop.phaseOn ? sum >> shifts.proportional : 0;
    if (loop.frequencyOn) {
        const int64_t step = int64_t{sum >> shifts.integral} * (eq.carrierGear == Gear::FAST ? eq.echoLoopGain : 1);
        loop.integral =
            static_cast<int32_t>(std::clamp<int64_t>(loop.integral + step, -MAX_ECHO_INTEGRAL, MAX_ECHO_INTEGRAL));
    }
    CoreTraceValues(Trace::ECHO_CARRIER_LOOP, sum, loop.proportional, loop.integral);
}

} // namespace

Samples V32AdaptiveFilter::Advance()
{
    DspSlide(history, V32_GROUP_SAMPLES);
    return Samples{history}.last(V32_GROUP_SAMPLES);
}

void V32ResetEqualiser(V32Equaliser& eq)
{
    for (V32AdaptiveFilter* filter : {&eq.main, &eq.nearEcho, &eq.farEcho}) {
        filter->history = {};
        filter->adapt = false;
    }
    eq.cancellers = true;
    eq.echoShift = 0;
    eq.gear = Gear::FAST;
    eq.everyGroup = false;
    V32ResetCarrierLoops(eq);
    V32ResetJitter(eq.jitter);
}

void V32ResetCarrierLoops(V32Equaliser& eq)
{
    for (V32CarrierLoop* loop : {&eq.carrier, &eq.echoCarrier})
        *loop = {.phasor = {Q14_ONE, 0}, .integral = loop->integral};
    eq.carrierGear = Gear::FAST;
    eq.echoLoopGain = V32_UNITY_LOOP_GAIN;
}

void V32ClearEqualisers(V32Equaliser& eq)
{
    eq.main.taps = eq.nearEcho.taps = eq.farEcho.taps = {};
}

void V32StepTapsTowardZero(V32Equaliser& eq)
{
    for (V32AdaptiveFilter* filter : {&eq.main, &eq.nearEcho, &eq.farEcho})
        DspStepTowardZero16(Interleaved(filter->taps));
}

void V32Equalise(V32Equaliser& eq)
{
    // The near echo has no carrier offset, so it is cancelled before the signal's is taken off.
    Apply(eq.main, OUTPUT_SHIFT, eq.output);
    if (eq.cancellers) {
        V32Points nearOutput;
        Apply(eq.nearEcho, OUTPUT_SHIFT + eq.echoShift, nearOutput);
        AddTo(eq.output, nearOutput);
    }

    const int32_t frequency = eq.carrier.integral + eq.carrier.proportional;
    const V32Phases jitter = V32PredictJitter(eq.jitter);
    RunOscillator(eq.carrier, [&](int i) { return RoundShift(frequency, 16) + JITTER_WEIGHT * jitter[i]; });
    DspComplexMulQ14(eq.output, eq.carrier.phasors, eq.output);

    if (eq.cancellers) {
        const int rate = RoundShift(frequency + eq.echoCarrier.integral + eq.echoCarrier.proportional, 16);
        RunOscillator(eq.echoCarrier, [=](int) { return rate; });
        Apply(eq.farEcho, OUTPUT_SHIFT + eq.echoShift, eq.farOutput);
        DspComplexMulQ14(eq.farOutput, eq.echoCarrier.phasors, eq.farOutput);
        AddTo(eq.output, eq.farOutput);
    }
    Core().captureHook(ConstInterleaved(eq.output));
}

void V32Adapt(V32Equaliser& eq, const V32Points& decisions, const V32Points& errors)
{
    // In the slowest gear the filters take turns, unless told otherwise.
    const bool staggered = eq.gear == Gear::SLOW && !eq.everyGroup;
    const unsigned turn = eq.groupCount++ % 4;

    TrackCarrier(eq, decisions);
    if (!staggered || turn == 0)
        Update(eq.main, errors, eq.carrier, MAIN_STEP_SHIFT[Raw(eq.gear)]);
    if (!eq.cancellers)
        return;

    TrackEchoCarrier(eq, errors);
    const int shift = CANCELLER_STEP_SHIFT[Raw(eq.gear)] - eq.echoShift;
    if (!staggered || turn == 2)
        Update(eq.nearEcho, errors, eq.carrier, shift);
    if (!staggered || turn % 2)
        Update(eq.farEcho, errors, eq.echoCarrier, shift);
}
