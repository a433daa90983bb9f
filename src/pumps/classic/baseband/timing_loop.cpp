#include "pumps/classic/baseband/timing_loop.h"

#include "base/core.h"
#include "pumps/classic/geometry.h"

namespace {

constexpr int AVERAGE_SHIFT = 4;
constexpr int ACQUIRING_SHIFT = 6;
constexpr int TRACKING_SHIFT = 7;
constexpr int FREQUENCY_SHIFT = 10;

Complex32 Turned(Complex32 z, int angle)
{
    const Complex16 turn = DspPhasorFromPhase(angle);
    return {static_cast<int32_t>((int64_t{z.re} * turn.re - int64_t{z.im} * turn.im) >> 12),
            static_cast<int32_t>((int64_t{z.re} * turn.im + int64_t{z.im} * turn.re) >> 12)};
}

} // namespace

int TrackTiming(TimingLoop& loop, ConstPoints group, const TimingGains& gains)
{
    const BandEdgeProduct product = DspBandEdgeTimingError(group, loop.edges);
    loop.vector.re += (product.q >> AVERAGE_SHIFT) - (loop.vector.re >> AVERAGE_SHIFT);
    loop.vector.im += (product.p >> AVERAGE_SHIFT) - (loop.vector.im >> AVERAGE_SHIFT);
    const int angle = WrapCoarseAngle(DspAtan2Rounded(loop.vector.re, loop.vector.im));
    const int32_t error = angle * gains.phasePerAngle;

    const int shift = loop.acquiring ? ACQUIRING_SHIFT : TRACKING_SHIFT;
    if (loop.proportional) {
        loop.phase += error >> shift;
        // The average would take long to show the step by itself.
        if (loop.acquiring)
            loop.vector = Turned(loop.vector, -RoundShift(angle, shift));
    }
    if (loop.integral) {
        loop.errorSum += gains.integralWeight * error;
        if (++loop.errorCount >= gains.groupsPerStep) {
            loop.frequency += static_cast<int32_t>(loop.errorSum >> shift);
            loop.errorSum = loop.errorCount = 0;
        }
    }
    loop.phase += RoundShift(loop.frequency, FREQUENCY_SHIFT);
    CoreTraceValues(Trace::TIMING_LOOP, error, loop.phase, loop.frequency, loop.vector.re, loop.vector.im);
    return TakeWholeSamples(loop.phase);
}

int SetTimingFromVector(TimingLoop& loop, int halfSamplesPerSymbol)
{
    const int angle = DspAtan2Rounded(loop.vector.re, loop.vector.im);
    loop.phase += (angle - COARSE_PHASE_TURN) * PhasePerAngle(halfSamplesPerSymbol);
    loop.vector = {Abs(loop.vector.re) + Abs(loop.vector.im), 0};
    loop.edges = {};
    return TakeWholeSamples(loop.phase);
}
