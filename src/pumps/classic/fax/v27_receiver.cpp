// V.27ter as it is received.
#include "base/core.h"
#include "pumps/classic/fax/phase_code.h"
#include "pumps/classic/fax/v27.h"
#include "pumps/classic/geometry.h"
#include "signal/dsp/bits.h"
#include "signal/framework/fax_call.h"

namespace {

using enum V27Receiver::Stage;
using State = void(V27Receiver&);

State V27RxWaitTraining, V27RxWaitReversalEnd, V27RxTrain, V27RxTrainEnd, V27RxCheckTraining, V27RxData, V27RxDegraded,
    V27RxNoCarrier;

constexpr Carrier CARRIER{1800};
constexpr auto FILTERS = DelayedResponses<32>(
    {-280,  -11,   904,  2406,  3906,  4418,  3112, 16,   -3581, -5422, -3313, 3583, 13921, 24427, 31230, 31663,
     25553, 15306, 4740, -2706, -5410, -3958, -446, 2809, 4364,  4045,  2612,  1066, 64,    -274,  -1034});
constexpr int FILTER_SHIFT = 16;
constexpr int FILTER_MARGIN = 35;

constexpr int ENERGY_SAMPLES = 16;
constexpr int32_t CARRIER_ON = 80;
constexpr int32_t CARRIER_OFF = 40;
constexpr int32_t AGC_TARGET = 360000;

constexpr AlternationTest REVERSALS{.windowSymbols = 4, .opposite = true};
constexpr int REVERSAL_RUN = 3;
constexpr int REVERSAL_GROUPS = 2;

constexpr EqualiserShape EQUALISER{.tapCount = 32, .tapShift = 14, .frequencyShift = 16, .phasorNudge = 7};
constexpr int CONDITIONING_STEP_SHIFT = 19;
constexpr int DECIDING_STEP_SHIFT = 20;

/// Half a step off the axes, which makes the axes and the diagonals the boundaries between them.
constexpr Complex16 POINTS[] = {{11967, 4957},   {4957, 11967},   {-4957, 11967}, {-11967, 4957},
                                {-11967, -4957}, {-4957, -11967}, {4957, -11967}, {11967, -4957}};

// In symbols.
constexpr int TRAINING_LIMIT = 960000;
constexpr int REVERSALS_LIMIT = 6400;
constexpr int EYE_OPEN = 128;
constexpr int LEAK_PERIOD = 800;
constexpr int DEGRADED_LIMIT = 9600;
constexpr int NO_CARRIER_LIMIT = 80;

constexpr int LEAKS_PER_REPORT = 4;

/// Also the quarters of a sample in half a symbol.
int HalfSamplesPerSymbol(const V27Receiver& rx)
{
    return rx.bitsPerSymbol == 3 ? 9 : 12;
}

/// The error average at which a training fails.
int32_t ErrorThreshold(const V27Receiver& rx)
{
    return rx.bitsPerSymbol == 3 ? 300000 : 700000;
}

/// The one at which data counts as degraded.
int32_t UpperLevel(const V27Receiver& rx)
{
    return ErrorThreshold(rx) * 5 / 4;
}

// The signal path

void SetGain(V27Receiver& rx)
{
    rx.agcReference = rx.energyAverage;
    rx.demodulator.gain.SetFromEnergy(AGC_TARGET, rx.agcReference);
}

void TrackGain(V27Receiver& rx, int32_t energy)
{
    const int32_t average = rx.energyAverage;
    rx.deviation = (7 * rx.deviation + Abs(energy - average)) / 8;
    if (rx.agcLocked)
        rx.agcLocked = 10 * energy >= 3 * average && 10 * energy <= 17 * average;
    else
        rx.agcLocked = rx.deviation <= average / 4;
    rx.quality &= rx.agcLocked;
    if (Abs(average - rx.agcReference) > rx.agcReference / (rx.agcLocked ? 4 : 2))
        SetGain(rx);
}

void V27DetectCarrier(V27Receiver& rx)
{
    const auto energy = static_cast<int32_t>(rx.demodulator.Energy(ENERGY_SAMPLES) / ENERGY_SAMPLES);
    rx.energyAverage = (7 * rx.energyAverage + energy) / 8;
    if (rx.agcTracking)
        TrackGain(rx, energy);
    rx.carrierPresent = rx.carrierPresent ? rx.energyAverage >= CARRIER_OFF : rx.energyAverage > CARRIER_ON;
    CoreTraceValues(Trace::GAIN_CONTROL, rx.energyAverage, rx.demodulator.gain.value);
}

void Demodulate(V27Receiver& rx)
{
    Demodulator& demodulator = rx.demodulator;
    const int spacing = HalfSamplesPerSymbol(rx);
    V27DetectCarrier(rx);
    const Points group = rx.eq.Extend(2 * V27_GROUP_SYMBOLS);
    demodulator.Interpolate(FILTERS, rx.timing.phase, spacing, FILTER_SHIFT, group);
    demodulator.Scale(group);
    demodulator.readPos +=
        V27_GROUP_SYMBOLS * spacing / 2 + TrackTiming(rx.timing, group, {PhasePerAngle(spacing), 1, 1});
}

int NearestOfEight(Complex16 z)
{
    constexpr uint8_t PHASE_OF_REGION[] = {0, 1, 3, 2, 7, 6, 4, 5};
    return PHASE_OF_REGION[(Abs(z.im) > Abs(z.re)) + 2 * (z.re < 0) + 4 * (z.im < 0)];
}

void ReplicateConditioning(V27Receiver& rx, Points decisions)
{
    const uint8_t reversals = rx.scrambler.Conditioning();
    for (int i = 0; i < V27_GROUP_SYMBOLS; ++i) {
        rx.phase ^= (reversals >> i & 1) << 2;
        decisions[i] = POINTS[rx.phase];
    }
}

void Decode(V27Receiver& rx, ConstPoints outputs, Points decisions)
{
    std::array<uint16_t, V27_GROUP_SYMBOLS> symbols;
    for (int i = 0; i < V27_GROUP_SYMBOLS; ++i) {
        const int phase = rx.bitsPerSymbol == 3 ? NearestOfEight(outputs[i]) : 2 * NearestOfFour(outputs[i]);
        symbols[i] = static_cast<uint16_t>(SymbolBetween(rx.phase, phase, rx.bitsPerSymbol));
        decisions[i] = POINTS[phase];
        rx.phase = phase;
    }
    std::array<uint8_t, 3> room;
    const Bytes bytes = Bytes{room}.first(DspPackBits(symbols, rx.bitsPerSymbol, room));
    rx.scrambler.Descramble(bytes);
    if (rx.stage == DATA)
        rx.hostSink(bytes);
    CoreTrace(Trace::RX_OCTETS, bytes);
}

void Equalise(V27Receiver& rx)
{
    const ConstPoints outputs = rx.eq.Equalise();
    std::array<Complex16, V27_GROUP_SYMBOLS> decisions;
    if (rx.stage == CONDITIONING)
        ReplicateConditioning(rx, decisions);
    else
        Decode(rx, outputs, decisions);

    rx.errorAverage += (rx.eq.Adapt(decisions) - rx.errorAverage) / 16;
    rx.errorAverage = std::min(rx.errorAverage, UpperLevel(rx) * 3 / 2);
    rx.quality &= rx.errorAverage <= UpperLevel(rx);
    CoreTraceValues(Trace::ERROR_LEVEL, rx.errorAverage);
}

void ReceiveFrame(V27Receiver& rx, ConstSamples frame)
{
    rx.demodulator.Put(frame, CARRIER);
    while (rx.demodulator.Ready(FILTER_MARGIN)) {
        Demodulate(rx);
        while (rx.eq.TakeSlice(V27_GROUP_SYMBOLS)) {
            if (rx.stage == WAITING)
                rx.reversals = SearchAlternations(rx.eq, REVERSALS);
            else if (rx.stage != STOPPED)
                Equalise(rx);
            rx.eq.Advance();
            rx.chain.Run(rx, V27_GROUP_SYMBOLS);
            DpHoldFaxPage(rx.chain.state == V27RxData);
            rx.quality = true;
        }
    }
}

// The procedure

/// Sets the equaliser's adaptation and the decisions as a stage of the training, or the data, calls for.
void V27SetRxSegment(V27Receiver& rx, V27Receiver::Stage stage)
{
    rx.stage = stage;
    rx.eq.adapt = stage >= CONDITIONING;
    rx.eq.stepShift = stage == CONDITIONING ? CONDITIONING_STEP_SHIFT : DECIDING_STEP_SHIFT;
}

/// Brings the timing phase to the vector's angle, and the input to the symbol that it points to.
void V27SetTimingFromVector(V27Receiver& rx)
{
    rx.demodulator.readPos += SetTimingFromVector(rx.timing, HalfSamplesPerSymbol(rx));
}

void Stop(V27Receiver& rx)
{
    V27SetRxSegment(rx, STOPPED);
    rx.chain.Enter(nullptr);
    rx.report.Event(Status::CLEARDOWN);
}

void SetCarrierGains(V27Receiver& rx, bool fast)
{
    rx.eq.carrier.frequencyGainShift = fast ? 6 : 8;
    rx.eq.carrier.stepGainShift = fast ? 4 : 6;
}

void TrackTimingLoop(V27Receiver& rx, bool on)
{
    rx.timing.proportional = rx.timing.integral = on && (rx.options & ReceiverOption::TRACK_TIMING);
}

bool TracksCarrier(const V27Receiver& rx)
{
    return rx.options & ReceiverOption::TRACK_CARRIER;
}

void ReportQuality(const V27Receiver& rx)
{
    rx.report.Measure(Measurement::SIGNAL_QUALITY,
                      DpQualityPercent(rx.errorAverage, UpperLevel(rx), UpperLevel(rx) / 8));
}

void V27RxWaitTraining(V27Receiver& rx)
{
    if (rx.chain.symbols >= TRAINING_LIMIT)
        return Stop(rx);
    if (!rx.chain.Streak(rx.carrierPresent && rx.reversals.run >= REVERSAL_RUN, REVERSAL_GROUPS))
        return;
    rx.chain.Enter(V27RxWaitReversalEnd);
    rx.report.Progress(Training::PERIODIC_SIGNAL);
}

void V27RxWaitReversalEnd(V27Receiver& rx)
{
    if (rx.chain.symbols >= REVERSALS_LIMIT)
        return Stop(rx);
    if (rx.reversals.run >= REVERSAL_RUN || !rx.reversals.ended)
        return;
    if (!rx.carrierPresent)
        return rx.chain.Enter(V27RxWaitTraining);

    SetGain(rx);
    rx.agcTracking = rx.options & ReceiverOption::TRACK_GAIN;
    // The end shows just as the replica's first symbol comes in; that is brought to the middle of the taps.
    rx.eq.cursor += EQUALISER.tapCount / 2 - rx.reversals.endedAgo;
    V27SetTimingFromVector(rx);
    V27SetRxSegment(rx, CONDITIONING);
    rx.eq.carrier.Track(TracksCarrier(rx));
    SetCarrierGains(rx, true);
    rx.chain.Enter(V27RxTrain);
    rx.report.Progress(Training::PHASE_REVERSAL);
}

void V27RxTrain(V27Receiver& rx)
{
    if (rx.chain.symbols < EYE_OPEN)
        return;
    TrackTimingLoop(rx, true);
    rx.timing.acquiring = true;
    rx.chain.Continue(V27RxTrainEnd);
}

void V27RxTrainEnd(V27Receiver& rx)
{
    if (rx.chain.symbols < V27_CONDITIONING_SYMBOLS)
        return;
    V27SetRxSegment(rx, DECIDING);
    rx.timing.acquiring = false;
    SetCarrierGains(rx, false);
    rx.chain.Enter(V27RxCheckTraining);
    rx.report.Event(Status::RX_RATE, rx.rate);
}

void V27RxCheckTraining(V27Receiver& rx)
{
    CoreTrace(Trace::EQUALISER_TAPS, rx.eq.Taps());
    if (rx.errorAverage >= ErrorThreshold(rx))
        return Stop(rx);
    V27SetRxSegment(rx, DATA);
    rx.chain.Enter(V27RxData);
    ReportQuality(rx);
    rx.report.Event(Status::RX_DATA_MODE);
}

/// Goes to the state that the signal calls for, with the loops that can work on it. False if that is the present one.
bool FollowSignal(V27Receiver& rx)
{
    const bool good = rx.carrierPresent && rx.quality;
    State* const state = good ? V27RxData : rx.carrierPresent ? V27RxDegraded : V27RxNoCarrier;
    if (state == rx.chain.state)
        return false;
    TrackTimingLoop(rx, good);
    rx.eq.carrier.frequencyTracking = good && TracksCarrier(rx);
    rx.eq.carrier.stepTracking = rx.carrierPresent && TracksCarrier(rx);
    rx.chain.Enter(state);
    return true;
}

void V27RxData(V27Receiver& rx)
{
    if (FollowSignal(rx) || rx.chain.symbols < LEAK_PERIOD)
        return;
    rx.chain.symbols = 0;
    rx.eq.Leak();
    if (++rx.leaks % LEAKS_PER_REPORT == 0)
        ReportQuality(rx);
}

void AwaitRecovery(V27Receiver& rx, int limit)
{
    if (rx.chain.symbols >= limit) {
        rx.report.Event(Status::CARRIER_LOST);
        Stop(rx);
    } else {
        FollowSignal(rx);
    }
}

void V27RxDegraded(V27Receiver& rx)
{
    AwaitRecovery(rx, DEGRADED_LIMIT);
}

void V27RxNoCarrier(V27Receiver& rx)
{
    AwaitRecovery(rx, NO_CARRIER_LIMIT);
}

} // namespace

void V27InitRxStates(V27Receiver& rx, const PumpStartParameters& parameters)
{
    rx.options = parameters.lineOptions;
    rx.chain.Enter(V27RxWaitTraining);
}

void V27InitEqualizer(V27Receiver& rx)
{
    rx.eq.Reset(EQUALISER);
}

void V27InitReceiver(V27Receiver& rx)
{
    rx.demodulator.Reset();
    rx.scrambler = V27Scrambler::AtConditioning();
    V27SetRxSegment(rx, WAITING);
}

void V27SetRate(V27Receiver& rx, RateMask rate)
{
    rx.rate = rate;
    rx.bitsPerSymbol = V27At4800(rate) ? 3 : 2;
}

void V27ReceiveBlock(Samples block)
{
    InFrames(block, [&rx = V27Pump().rx](Samples frame) { ReceiveFrame(rx, frame); });
}
