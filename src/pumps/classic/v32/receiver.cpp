#include "pumps/classic/v32/receiver.h"

#include "base/core.h"
#include "signal/dsp/energy.h"
#include "signal/dsp/filters.h"
#include "signal/dsp/scalar.h"

namespace {

constexpr int NEWEST = V32FrontEndState::NEWEST;
/// Before the history moves on by a group.
constexpr int USUAL_ALIGNMENT = 92;
/// A group is taken once it starts more than this many samples before the newest.
constexpr int LEAST_WAITING = 11;
constexpr int FIRST_FAR_DELAY = 192;

/// Q8. The equaliser works 3 dB below the slicers, for headroom.
constexpr int TO_GRID = 362;
constexpr int FROM_GRID = 181;

constexpr int SIGNAL_POWER_DB = 1459;
constexpr int ZERO_DBM_ENERGY_DB = 1112;

void V32UpdateError(V32Receiver& rx)
{
    DspSub16(Interleaved(rx.decisions), Interleaved(rx.eq.output), Interleaved(rx.errors));
    const uint32_t energy = static_cast<uint32_t>(DspEnergyScaled16(rx.errors)) >> 1;
    rx.earlierMse = {rx.earlierMse.back(), rx.mse};
    // The errors of a group held for a change of level tell nothing of the line, and R1 or R3 may come in one.
    if (!V32LevelHeld(rx.front))
        rx.mse = static_cast<int32_t>(std::min<uint32_t>(rx.mse - (rx.mse >> 5) + energy, INT32_MAX));
    CoreTrace(Trace::ERROR_POINTS, rx.errors);
    CoreTraceValues(Trace::ERROR_LEVEL, rx.mse);

    const int32_t average = rx.mse >> 16, instant = static_cast<int32_t>(energy >> 11);
    rx.rateUpCondition |= average < rx.rateUpThreshold;
    rx.retrainCondition |= rx.v17Checks ? instant > 2 * rx.retrainThreshold : average > rx.retrainThreshold;
}

} // namespace

void V32ResetReceiver(V32Receiver& rx, V32EchoGuard guard, int nearDelay)
{
    V32ResetFrontEnd(rx.front, guard);
    V32ResetTiming(rx.timing);
    V32ResetEqualiser(rx.eq);
    V32SetAlignment(rx, 0);
    V32SetRxMode(rx, V32Mode::TONES);
    rx.echo.nearDelay = nearDelay;
    rx.echo.farDelay = FIRST_FAR_DELAY;
    rx.heard = {};
    rx.muted = rx.v17Checks = rx.retrainCondition = rx.rateUpCondition = false;
}

void V32ForgetLine(V32Receiver& rx)
{
    V32ClearEqualisers(rx.eq);
    rx.eq.jitter.taps = {};
    rx.eq.carrier.integral = rx.eq.echoCarrier.integral = 0;
    rx.timing.drift = 0;
}

void V32SetRxMode(V32Receiver& rx, V32Mode mode)
{
    const V32ErrorLevels levels = V32ErrorLevelsOf(mode);
    const auto scaled = [&](int32_t level) { return static_cast<int32_t>((int64_t{level} * rx.thresholdScale) >> 8); };
    rx.retrainThreshold = scaled(levels.retrain);
    rx.rateUpThreshold = scaled(levels.rateUp);
    rx.mse = levels.granted << 16;
    V32SetDecoderMode(rx.decoder, mode);
}

void V32SetAlignment(V32Receiver& rx, int offset)
{
    rx.alignment = USUAL_ALIGNMENT + offset;
}

void V32MoveAlignment(V32Receiver& rx, int samples)
{
    rx.alignment += samples;
}

void V32TakeSamples(V32Receiver& rx, ConstSamples group, const V32EchoRing& ring)
{
    rx.alignment -= V32_GROUP_SAMPLES;
    rx.echo.origin += V32_GROUP_SAMPLES;
    const bool jumped = rx.front.levelJump;
    const bool wasHeld = V32LevelHeld(rx.front);
    V32FrontEnd(rx.front, group, ring, rx.echo.origin - rx.echo.nearDelay, rx.heard);
    rx.retrainCondition |= rx.front.levelJump && !jumped;

    // Nothing learns from the decisions of a held group: the cancellers' taps grow a hundredfold in 20 groups at
    // twice the level.
    if (V32LevelHeld(rx.front) && !wasHeld)
        rx.eq.carrier.proportional = rx.eq.echoCarrier.proportional = 0;
}

bool V32TimingStep(V32Receiver& rx, const V32EchoRing& ring)
{
    if (NEWEST - rx.alignment <= LEAST_WAITING)
        return false;

    // The echo references are sampled at the very instants of the signal, so the cancellers see no timing change.
    const auto interpolator = rx.muted ? Filter<V32_INTERPOLATOR_TAPS>{} : V32Interpolator(rx.timing);
    const Samples signal = rx.eq.main.Advance();
    DspFirFilter(ConstSamples{rx.front.history}.subspan(rx.alignment), interpolator, 15, signal);
    if (rx.eq.cancellers) {
        const uint32_t now = rx.echo.origin + rx.alignment - NEWEST;
        DspFirFilter(ring.From(now - rx.echo.nearDelay), interpolator, 15, rx.eq.nearEcho.Advance());
        DspFirFilter(ring.From(now - rx.echo.farDelay), interpolator, 15, rx.eq.farEcho.Advance());
    }
    rx.alignment += V32_GROUP_SAMPLES + V32TrackTiming(rx.timing, signal);
    return true;
}

V32Points V32EqualisedPoints(const V32Receiver& rx)
{
    V32Points points;
    DspScaleShift16(ConstInterleaved(rx.eq.output), TO_GRID, 8, Interleaved(points));
    return points;
}

Bytes V32DecideGroup(V32Receiver& rx, const V32Points& points, Bytes room)
{
    rx.decisions = points;
    const Bytes bytes = V32Decide(rx.decoder, rx.decisions, room);
    DspScaleShift16(Interleaved(rx.decisions), FROM_GRID, 8, Interleaved(rx.decisions));
    if (rx.timing.decisionTracking)
        V32TrackDecisions(rx.timing, rx.eq.output, rx.decisions);
    V32UpdateError(rx);
    return bytes;
}

int V32SnrReport(int32_t mse)
{
    return SIGNAL_POWER_DB - DspPowerToDb(mse);
}

int V32LevelReport(uint32_t energy)
{
    return ZERO_DBM_ENERGY_DB - DspPowerToDb(energy);
}
