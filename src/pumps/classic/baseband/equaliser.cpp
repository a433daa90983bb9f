#include "pumps/classic/baseband/equaliser.h"

#include "base/core.h"
#include "signal/dsp/adaptive.h"
#include "signal/dsp/energy.h"
#include "signal/dsp/filters.h"
#include "signal/dsp/oscillators.h"
#include "signal/dsp/vector.h"

void Equaliser::Reset(const EqualiserShape& newShape)
{
    Zero(*this);
    shape = newShape;
    fill = shape.tapCount;
    carrier.phasor = {Q14_ONE, 0};
}

Points Equaliser::Extend(int count)
{
    DspSlide(Points{queue}.first(fill), cursor);
    fill += count - cursor;
    cursor = 0;
    return Points{queue}.subspan(fill - count, count);
}

bool Equaliser::TakeSlice(int sliceSymbols)
{
    symbols = sliceSymbols;
    return cursor + shape.tapCount + 2 * symbols <= fill;
}

ConstPoints Equaliser::Equalise()
{
    const Points outputs = Points{allOutputs}.first(symbols);
    DspComplexFirDecimateComplexTaps(Window(), Taps(), 2, shape.tapShift, outputs);
    DspRunQuadratureOscillator(carrier.phasor, RoundShift(carrier.frequency + carrier.step, shape.frequencyShift),
                               Points{phasors}.first(symbols));
    DspStabilisePhasor(carrier.phasor, Q14_ONE, shape.phasorNudge);
    DspComplexMulQ14(outputs, phasors, outputs);
    Core().captureHook(ConstInterleaved(outputs));
    return outputs;
}

int32_t Equaliser::Adapt(ConstPoints decisions)
{
    GroupPoints room;
    const Points errors = Points{room}.first(symbols);
    DspSub16(ConstInterleaved(decisions), ConstInterleaved(Outputs()), Interleaved(errors));
    const uint32_t energy = DspEnergyScaled16(errors);

    const int32_t lag = DspPhaseErrorSum(decisions.first(symbols), Outputs());
    if (carrier.frequencyTracking)
        carrier.frequency += RoundShift(lag, carrier.frequencyGainShift);
    carrier.step = carrier.stepTracking ? lag >> carrier.stepGainShift : 0;
    CoreTraceValues(Trace::CARRIER_LOOP, lag, carrier.step, carrier.frequency, carrier.phasor.re, carrier.phasor.im);

    if (adapt) {
        DspComplexMulConjQ14(errors, phasors, errors);
        DspComplexCorrelateAdd(Window(), errors, 2, stepShift, Taps());
    }
    return static_cast<int32_t>(energy / symbols);
}

void Equaliser::Leak()
{
    DspStepTowardZero16(Interleaved(Taps()));
}
