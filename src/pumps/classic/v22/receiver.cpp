#include "pumps/classic/v22/receiver.h"

#include "base/core.h"
#include "signal/dsp/bits.h"
#include "signal/dsp/energy.h"

#include <utility>

namespace {

using enum V22RxState;
using Slicer = V22Receiver::Slicer;
using Delivery = V22Receiver::Delivery;

constexpr auto FILTERS = DelayedResponses<72>(
    {9,     13,    12,    0,     -35,   -99,  -210, -380, -617, -932,  -1318, -1767, -2252, -2737, -3170, -3490,
     -3631, -3523, -3108, -2339, -1191, 332,  2193, 4326, 6632, 8991,  11262, 13306, 14986, 16190, 16835, 16873,
     16302, 15165, 13538, 11533, 9283,  6927, 4607, 2447, 547,  -1020, -2216, -3031, -3490, -3632, -3519, -3217,
     -2795, -2314, -1826, -1372, -975,  -653, -406, -229, -111, -40,   -3,    11,    13,    11,    30});
constexpr int FILTER_SHIFT = 16;
constexpr int FILTER_MARGIN = 75;
constexpr int HALF_SYMBOL_QUARTERS = 2 * V22_SYMBOL_SAMPLES;

constexpr int32_t CARRIER_ON = 1425;
constexpr int32_t CARRIER_OFF = 712;
constexpr int32_t AGC_TARGET = 450000;
constexpr int32_t AGC_FLOOR = 196;

constexpr TimingGains TIMING{PhasePerAngle(2 * V22_SYMBOL_SAMPLES), 64, 2};
constexpr EqualiserShape EQUALISER{.tapCount = 16, .tapShift = 12, .frequencyShift = 16, .phasorNudge = 7};
constexpr int CENTRE_TAP = 8;
/// The mean power of the signal points, in GRID units.
constexpr int POINT_POWER = 10;
constexpr int TRAINING_STEP_SHIFT = 22;
constexpr int DATA_STEP_SHIFT = 23;

constexpr int32_t S1_SILENCE = 1000;
/// A turn per symbol in the units of the carrier loop, divided by COARSE_PHASE_TURN.
constexpr int64_t FREQUENCY_PER_ANGLE = 6588416;
constexpr int64_t FREQUENCY_PER_HZ = COARSE_PHASE_TURN * FREQUENCY_PER_ANGLE / V22_BAUD;
/// 30 degrees: a third of the half quadrant that tells a point from its neighbour.
constexpr int64_t MOST_PHASE_SCATTER = COARSE_PHASE_TURN / 12;

// The error averages above which reception counts as poor.
constexpr int32_t TRAINING_ERROR_1200 = 500000;
constexpr int32_t TRAINING_ERROR_2400 = 125000;
constexpr int32_t DATA_ERROR_1200 = 750000;
constexpr int32_t DATA_ERROR_2400 = 187500;

void DetectCarrier(V22Receiver& rx, int32_t level)
{
    rx.agcAverage += (level - rx.agcAverage) >> 2;
    if (rx.carrierPresent)
        rx.carrierPresent = rx.agcAverage >= CARRIER_OFF && !(rx.agcTracking && rx.agcAverage < rx.agcReference / 4);
    else
        rx.carrierPresent = rx.agcAverage > CARRIER_ON && level > CARRIER_ON;
}

void TrackGain(V22Receiver& rx)
{
    if (!rx.agcTracking || !rx.carrierPresent || rx.agcAverage <= AGC_FLOOR)
        return;
    rx.agcReference += (rx.agcAverage - rx.agcReference) / 256;
    rx.demodulator.gain.SetFromEnergy(AGC_TARGET, rx.agcReference);
}

/// S1 repeats after two symbols, and unscrambled ones are inverted after two.
void DetectS1(V22Receiver& rx)
{
    constexpr int SPAN = 12, LAG = 4;
    const ConstPoints recent = rx.eq.Window().last(SPAN + LAG), earlier = recent.first(SPAN);
    const int64_t power = 3 * int64_t{DspEnergyScaled16(earlier)};
    const int64_t likeness = 4 * int64_t{DspDotScaled16(earlier, recent.last(SPAN))};
    if (power < S1_SILENCE)
        return;
    rx.heard.s1 = likeness > power;
    rx.heard.unscrambledOnes = -likeness > power;
}

struct Decision {
    Complex16 point;
    int quadrant;
    int place; ///< in V22_QUADRANT_POINTS; 0 at 1200 bit/s
};

Decision Slice(V22Receiver& rx, Complex16 z)
{
    if (rx.slicer == Slicer::SIXTEEN_POINTS) {
        const Complex16 point = Wrap16(LevelValue(NearestLevel(z.re)), LevelValue(NearestLevel(z.im)));
        const int quadrant = point.im > 0 ? (point.re > 0 ? 0 : 1) : (point.re > 0 ? 3 : 2);
        const Complex16 first = QuarterTurns(point, -quadrant);
        return {point, quadrant, 2 * (first.re > GRID) + (first.im > GRID)};
    }
    int quadrant = NearestOfFour(z);
    if (rx.slicer == Slicer::PHASE_DIFFERENCE) {
        const int angle = DspAngleOfPackedRounded(z);
        quadrant = (rx.quadrant + RoundShift(angle - rx.lastAngle, 10)) & 3;
        rx.lastAngle = angle;
    }
    return {QUADRANT_CENTRES[quadrant], quadrant, 0};
}

void Descramble(V22Receiver& rx, Bytes bytes)
{
    const auto allAre = [=](uint8_t value) { return bytes.front() == value && bytes.back() == value; };
    rx.heard.unscrambledOnes |= allAre(0xFF);
    V22Descramble(rx.descrambler, bytes);
    rx.heard.scrambledOnes = allAre(0xFF) || allAre(0x00);
    rx.heard.alternations = allAre(0x55) || allAre(0xAA);
}

// Decisions by the change of phase slip by a quadrant now and then in the noise, and the lag with them; unwrapped from
// one symbol to the next, a slip halfway through the fit read as 7 Hz on a line without a shift, which the carrier loop
// never pulled in from (1 call in 40 at 9 dB). The lag is therefore taken to the quadrant nearest to where a track of
// it expects it, whose smoothing keeps the noise of one symbol from moving it by a quadrant in turn.
constexpr int QUARTER_TURN = COARSE_PHASE_TURN / 4;
constexpr int TRACK_SHIFT = 1;
constexpr int DRIFT_SHIFT = 3;

void EstimateFrequency(V22Receiver& rx)
{
    V22FrequencyEstimate& line = rx.estimate;
    for (int i = 0; i < V22_GROUP_SYMBOLS; ++i) {
        const int lag = DspAngleOfPackedRounded(rx.decisions[i]) - DspAngleOfPackedRounded(rx.eq.Outputs()[i]);
        const int32_t expected = line.count ? line.track + line.drift : WrapCoarseAngle(lag);
        const int32_t miss = ((lag - expected + QUARTER_TURN / 2) & (QUARTER_TURN - 1)) - QUARTER_TURN / 2;
        line.phase = expected + miss;
        line.latest = lag;
        line.track = expected + (miss >> TRACK_SHIFT);
        line.drift += miss >> DRIFT_SHIFT;
        line.phaseSum += line.phase;
        line.weightedSum += int64_t{line.phase} * line.count++;
        line.squareSum += int64_t{line.phase} * line.phase;
    }
}

void MeasureError(V22Receiver& rx, int32_t error)
{
    if (rx.errSumming) {
        rx.errSum += error;
        ++rx.errCount;
        return;
    }
    rx.errAverage += (error - rx.errAverage) / 32;
    CoreTraceValues(Trace::ERROR_LEVEL, rx.errAverage);
    rx.heard.errorHigh = rx.errAverage > rx.errThreshold;
}

void V22SelectDecoder(V22Receiver& rx, V22RxState state)
{
    if (state >= WATCH)
        return;
    rx.descramble = state != UNDECODED;
    rx.slicer = state == SB1_2400 || state == DATA_2400 ? Slicer::SIXTEEN_POINTS : Slicer::QUADRANT;
    if (state == UNDECODED) {
        rx.quadrant = 0;
    } else if (state == DIFFERENTIAL) {
        rx.slicer = Slicer::PHASE_DIFFERENCE;
        rx.lastAngle = DspAngleOfPackedRounded(QUADRANT_CENTRES[rx.quadrant]);
    } else if (state == SB1_1200) {
        rx.descrambler.ones = 0;
    }
}

void V22SetEqualizerStep(V22Receiver& rx, V22RxState state)
{
    rx.eq.stepShift = state >= DATA_1200 ? DATA_STEP_SHIFT : TRAINING_STEP_SHIFT;
    switch (state) {
    case SB1_1200: rx.errAverage = rx.errThreshold = TRAINING_ERROR_1200; break;
    case SB1_2400: rx.errAverage = rx.errThreshold = TRAINING_ERROR_2400; break;
    case DATA_1200: rx.errThreshold = DATA_ERROR_1200; break;
    case DATA_2400: rx.errThreshold = DATA_ERROR_2400; break;
    default: break;
    }
}

void V22SelectRxDelivery(V22Receiver& rx, V22RxState state)
{
    if (state == DATA_1200 || state == DATA_2400 || state == DATA)
        rx.delivery = Delivery::HOST;
    else
        rx.delivery = state == LOOP_BACK ? Delivery::LOOP_RING : Delivery::NONE;
}

} // namespace

void V22ResetReceiver(V22Receiver& rx, bool highChannel)
{
    Zero(rx);
    V22ResetFrontEnd(rx, highChannel);
    V22ResetEqualizer(rx);
    V22SetRxState(rx, UNDECODED);
}

void V22ResetFrontEnd(V22Receiver& rx, bool highChannel)
{
    rx.highChannel = highChannel;
    rx.demodulator.Reset();
    rx.agcAverage = rx.agcReference = 0;
    rx.agcTracking = rx.carrierPresent = false;
    rx.timing = {};
}

void V22ResetErrorMeasure(V22Receiver& rx)
{
    rx.eq.Reset(EQUALISER);
    rx.estimate = {};
    rx.errAverage = 0;
    rx.errSumming = false;
    rx.errThreshold = INT32_MAX;
}

void V22ResetEqualizer(V22Receiver& rx)
{
    V22ResetErrorMeasure(rx);
    rx.eq.Taps()[CENTRE_TAP].re = Q12_ONE;
    rx.s1Detector = true;
    V22SetFastCarrier(rx, true);
}

void V22SetRxState(V22Receiver& rx, V22RxState state)
{
    rx.state = state;
    V22SelectRxDelivery(rx, state);
    V22SelectDecoder(rx, state);
    V22SetEqualizerStep(rx, state);
}

void V22BufferRx(V22Receiver& rx, ConstSamples block)
{
    rx.demodulator.Put(block, rx.highChannel ? V22_HIGH_CARRIER : V22_LOW_CARRIER);
}

bool V22Demodulate(V22Receiver& rx)
{
    Demodulator& demodulator = rx.demodulator;
    if (!demodulator.Ready(FILTER_MARGIN))
        return false;
    const Points group = rx.eq.Extend(2 * V22_GROUP_SYMBOLS);
    demodulator.Interpolate(FILTERS, rx.timing.phase, HALF_SYMBOL_QUARTERS, FILTER_SHIFT, group);
    const int32_t level = demodulator.Level(group);
    DetectCarrier(rx, level);
    demodulator.Scale(group);
    demodulator.readPos += BLOCK_SAMPLES + TrackTiming(rx.timing, group, TIMING);
    TrackGain(rx);
    CoreTraceValues(Trace::GAIN_CONTROL, rx.agcAverage, rx.agcReference, demodulator.gain.value,
                    demodulator.gain.exponent, level, rx.carrierPresent);
    return rx.eq.TakeSlice(V22_GROUP_SYMBOLS);
}

ConstPoints V22Equalize(V22Receiver& rx)
{
    if (rx.s1Detector)
        DetectS1(rx);
    return rx.eq.Equalise();
}

Bytes V22SliceDecode(V22Receiver& rx, ConstPoints outputs, Bytes room)
{
    std::array<uint16_t, V22_GROUP_SYMBOLS> symbols;
    for (int i = 0; i < V22_GROUP_SYMBOLS; ++i) {
        const auto [point, quadrant, place] = Slice(rx, outputs[i]);
        rx.decisions[i] = point;
        symbols[i] = static_cast<uint16_t>(V22_DIBIT_OF_TURNS[(quadrant - rx.quadrant) & 3] | place << 2);
        rx.quadrant = quadrant;
    }
    const Bytes bytes = room.first(DspPackBits(symbols, rx.slicer == Slicer::SIXTEEN_POINTS ? 4 : 2, room));
    if (rx.descramble)
        Descramble(rx, bytes);
    if (rx.estimate.running)
        EstimateFrequency(rx);
    return bytes;
}

void V22UpdateEqualizer(V22Receiver& rx)
{
    rx.heard = {};
    MeasureError(rx, rx.eq.Adapt(rx.decisions));
    rx.eq.Advance();
}

void V22AgcSetReference(V22Receiver& rx)
{
    rx.agcReference = rx.agcAverage;
    rx.demodulator.gain.SetFromEnergy(AGC_TARGET, rx.agcReference);
}

void V22SetTimingPhase(V22Receiver& rx)
{
    rx.demodulator.readPos += SetTimingFromVector(rx.timing, 2 * V22_SYMBOL_SAMPLES);
}

void V22InitCentreTap(V22Receiver& rx)
{
    constexpr int SYMBOLS = 8;
    const ConstPoints recent = rx.eq.Window().last(2 * SYMBOLS);
    int32_t power = 0;
    for (int i = 0; i < SYMBOLS; ++i)
        power += static_cast<int32_t>(Norm(recent[2 * i]) >> 12);
    DspZero(rx.eq.Taps());
    rx.eq.Taps()[CENTRE_TAP].re = power ? Saturate16((POINT_POWER << 24) / power * SYMBOLS) : Q12_ONE;
}

void V22ResetCarrierPhase(V22Receiver& rx)
{
    CarrierLoop& loop = rx.eq.carrier;
    loop.phasor = {Q14_ONE, 0};
    loop.step = 0;
    loop.Track(false);
    rx.estimate = {};
}

void V22SetFastCarrier(V22Receiver& rx, bool fast)
{
    rx.eq.carrier.frequencyGainShift = fast ? 3 : 5;
    rx.eq.carrier.stepGainShift = fast ? 0 : 2;
}

void V22RestartCarrierAt(V22Receiver& rx, int32_t millihertz)
{
    rx.eq.carrier.frequency = static_cast<int32_t>(millihertz * FREQUENCY_PER_HZ / 1000);
    rx.eq.carrier.step = 0;
}

void V22StartFreqEstimate(V22Receiver& rx)
{
    rx.estimate = {.running = true};
}

void V22FinishFreqEstimate(V22Receiver& rx)
{
    const V22FrequencyEstimate line = std::exchange(rx.estimate, {});
    const int64_t n = line.count;
    if (n < 2)
        return;
    // The slope of least squares over k = 0 to n - 1. After a retrain it is what the old frequency has left over.
    CarrierLoop& loop = rx.eq.carrier;
    const int64_t covariance = 12 * line.weightedSum - 6 * (n - 1) * line.phaseSum;
    // Where the angles scatter widely about that line, the unwrapping has slipped by quadrants and the slope means
    // nothing: before the equaliser has trained, 3 ms of envelope delay and a shift of 5 Hz gave 6.4 Hz the other way,
    // and the loop, started there, settled 16.8 Hz from the shift. The loop then pulls in from the frequency it has.
    const int64_t scatter =
        n * line.squareSum - line.phaseSum * line.phaseSum - covariance * covariance / (12 * (n * n - 1));
    if (scatter > MOST_PHASE_SCATTER * MOST_PHASE_SCATTER * n * n)
        return;
    loop.frequency += static_cast<int32_t>(FREQUENCY_PER_ANGLE * covariance / (n * (n * n - 1)));
    loop.phasor = ProductQ14(loop.phasor, UnitPhasor(line.latest));
}

void V22StartErrorAverage(V22Receiver& rx)
{
    rx.errSumming = true;
    rx.errSum = rx.errCount = 0;
}

void V22EndErrorAverage(V22Receiver& rx)
{
    rx.errSumming = false;
    if (rx.errCount)
        rx.errAverage = static_cast<int32_t>(rx.errSum / rx.errCount);
}
