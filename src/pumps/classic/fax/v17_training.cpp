// The start of a V.17 pump, and its receiver's long and short training. The states stand in the order they run.
#include "pumps/classic/fax/v17.h"
#include "pumps/classic/geometry.h"
#include "pumps/classic/v32/constellations.h"
#include "pumps/classic/v32/steps.h"
#include "signal/framework/fax_call.h"

#include <optional>

namespace {

using enum V32Mode;
using State = void(V32State&);

State V17LongAwaitReversal, V17LongTrain1, V17LongTrain2, V17LongTrain3, V17LongAwaitBridge, V17ShortBegin,
    V17ShortPhase1, V17ShortAwaitReversal, V17ShortSettle, V17ShortRate, V17DataStart;

// In symbols.
constexpr int SIGNAL_LIMIT = 300 * V32_BAUD;
constexpr int REVERSAL_LIMIT = V32_BAUD / 2;
constexpr int EYE_OPEN = 256;
constexpr int REFERENCE_TRAINING = 1280;
constexpr int SHORT_TIMING_MEASURED = 64;
constexpr int SHORT_TIMING_SETTLED = 128;

// A short training's second segment is the first 38 symbols of a long one's (V.17 Table 3): it opens, as that does,
// with twelve symbols of the reversed alternation, and the scrambled ones at the data rate follow it for 48 symbols
// before the data. The receiver finds where the segment begins from its known symbols, and so where in its groups the
// data will begin, wherever the reversal fell in the far end's groups; the decoder then leaves out as many of the ones
// before it as make the page begin where it does after a long training, on the octets it was sent on.
constexpr int SHORT_SEGMENT2_SYMBOLS = 38;
/// The reversal is flagged before its symbols reach the equaliser; these bound where, among the symbols of the group
/// that flagged it and the two after, the segment may begin. From the earliest on, every heard symbol is known.
constexpr int EARLIEST_START = V17_HEARD_TRAINING_SYMBOLS - SHORT_SEGMENT2_SYMBOLS;
constexpr int LATEST_START = V17_HEARD_TRAINING_SYMBOLS - 8;
/// Of the turns between heard symbols, at least this many must agree; a single wrong decision spoils two.
constexpr int LEAST_AGREEMENT = (V17_HEARD_TRAINING_SYMBOLS - 1) * 3 / 4;
/// Two symbols off, the alternations still agree; the place found must beat every other by this much.
constexpr int LEAST_MARGIN = 2;

constexpr int JITTER_HOLD_GROUPS = 5;
/// A jitter canceller that finds less than this to do is switched off.
constexpr int32_t NEGLIGIBLE_JITTER = 200;

void TimeOut(V32State& v, int symbols)
{
    if (v.rxChain.symbols < symbols)
        return;
    v.report.Event(Status::PUMP_ERROR, V32Error::TIMEOUT);
    V32Stop(v, Status::CLEARDOWN);
}

// The protection tone is periodic too.
void V17ReceiveBegin(V32State& v)
{
    V32Receiver& rx = v.rx;
    if (!v.rxChain.Streak(rx.heard.periodic && !rx.heard.tone1800, V32_STEADY_GROUPS))
        return TimeOut(v, SIGNAL_LIMIT);
    rx.muted = false;
    V32SetAlignment(rx, 0);
    V32ResetTiming(rx.timing);
    V32ResetCarrierLoops(rx.eq);
    V32ClearJitterHistory(rx.eq.jitter);
    v.rxChain.Enter(v.options.shortTraining ? V17ShortBegin : V17LongAwaitReversal);
    v.report.Progress(Training::PERIODIC_SIGNAL);
}

void ReceiveAtRate(V32State& v)
{
    V32ReportSnr(v);
    V32ReportFrequencyOffset(v);
    V32SetRxMode(v.rx, V17Rate(v));
    v.rxChain.Enter(V17DataStart);
    V32ReportRxRate(v, V17Rate(v));
}

// The long training

void V17LongAwaitReversal(V32State& v)
{
    if (!v.rx.heard.phaseReversal)
        return TimeOut(v, REVERSAL_LIMIT);
    V32AlignToReversal(v);
    v.rxChain.Enter(V17LongTrain1);
}

void V17LongTrain1(V32State& v)
{
    V32StartEqualiserTraining(v, V17_TRAINING);
    v.rx.decoder.replicaState = V17_LONG_SCRAMBLER_PRESET;
    v.rxChain.Enter(V17LongTrain2);
}

void V17LongTrain2(V32State& v)
{
    if (v.rxChain.symbols < EYE_OPEN)
        return;
    V32StartTimingLoop(v, true);
    v.rxChain.Continue(V17LongTrain3);
}

void V17LongTrain3(V32State& v)
{
    if (v.rxChain.symbols < REFERENCE_TRAINING)
        return;
    V32EndReferenceTraining(v);
    v.rxChain.Continue(V17LongAwaitBridge);
}

void V17LongAwaitBridge(V32State& v)
{
    if (v.rxChain.symbols < V17_LONG_TRAINING_SYMBOLS + V17_BRIDGE_SYMBOLS)
        return;
    if (!v.scanner.rateSequenceSeen)
        return V32Stop(v, Status::CLEARDOWN);
    if (V32Jitter& jitter = v.rx.eq.jitter; jitter.outputPower < NEGLIGIBLE_JITTER) {
        jitter.taps = {};
        V32ResetJitter(jitter);
    }
    v.report.Progress(Training::R_SEQUENCE_DETECTED, v.scanner.receivedWord);
    v.rx.eq.carrier.phaseOn = false;
    ReceiveAtRate(v);
}

// The short training, which has only timing and carrier phase to find

/// Turns the carrier's phase at once by the group's mean error.
void CorrectPhase(V32Receiver& rx)
{
    constexpr int QUARTER_TURN = COARSE_PHASE_TURN / 4;
    int aheadSum = 0, behindSum = 0, behind = 0;
    for (int i = 0; i < V32_GROUP_SYMBOLS; ++i) {
        const int angle =
            WrapCoarseAngle(DspAngleOfPackedRounded(rx.decisions[i]) - DspAngleOfPackedRounded(rx.eq.output[i]));
        (angle < 0 ? behindSum : aheadSum) += angle;
        behind += angle < 0;
    }
    // Points on a decision boundary give errors of both signs, a quarter turn apart.
    const int ahead = V32_GROUP_SYMBOLS - behind;
    const bool straddling = ahead && behind && aheadSum / ahead - behindSum / behind >= QUARTER_TURN / 2;
    const int mean = (aheadSum + behindSum + (straddling ? behind * QUARTER_TURN : 0)) / V32_GROUP_SYMBOLS;
    rx.eq.carrier.phasor = UnitPhasor(DspAngleOfPackedRounded(rx.eq.carrier.phasor) + mean);
}

/// Lets the jitter canceller fill its history with clean errors before it predicts from them.
void ReleaseJitterInTime(V32Jitter& jitter)
{
    int& groups = V17Fax().rx.jitterHoldGroups;
    if (groups == JITTER_HOLD_GROUPS)
        V32ClearJitterHistory(jitter);
    if (groups > 0 && --groups == 0)
        jitter.held = false;
}

void V17ShortBegin(V32State& v)
{
    if (v.rxChain.symbols < SHORT_TIMING_MEASURED)
        return;
    V32Receiver& rx = v.rx;
    V32SetTimingGear(rx.timing, Gear::MEDIUM);
    V32SetAlignment(rx, V32TimingCommit(rx.timing));
    rx.timing.phaseTracking = v.options.timingTracking;
    rx.timing.decisionTracking = true;
    V32StartScanning(v);
    V32ClearJitterHistory(rx.eq.jitter);
    rx.eq.jitter.held = true;
    rx.eq.jitter.slowTrack = false;
    v.rxChain.Continue(V17ShortPhase1);
}

void V17ShortPhase1(V32State& v)
{
    if (v.rxChain.symbols < SHORT_TIMING_SETTLED)
        return;
    CorrectPhase(v.rx);
    V17Fax().rx.jitterHoldGroups = JITTER_HOLD_GROUPS;
    v.rxChain.Continue(V17ShortAwaitReversal);
}

/// The quadrants of the short training's second segment, as the far end's scrambler makes them.
std::array<uint8_t, SHORT_SEGMENT2_SYMBOLS> ShortTrainingQuadrants(const V32Decoder& decoder)
{
    std::array<uint8_t, (2 * SHORT_SEGMENT2_SYMBOLS + 7) / 8> bytes;
    DspFill(bytes, 0xFF);
    uint32_t history = V17_LONG_SCRAMBLER_PRESET;
    decoder.replica(bytes, bytes, history);
    std::array<uint16_t, SHORT_SEGMENT2_SYMBOLS> dibits;
    DspUnpackBits(bytes, 2, dibits);
    std::array<Complex16, SHORT_SEGMENT2_SYMBOLS> points;
    DspLookupComplex8(dibits, V32PointTable(V17_TRAINING), points);
    std::array<uint8_t, SHORT_SEGMENT2_SYMBOLS> quadrants;
    for (int i = 0; i < SHORT_SEGMENT2_SYMBOLS; ++i)
        quadrants[i] = static_cast<uint8_t>(NearestOfFour(points[i]));
    return quadrants;
}

/// Where the second segment begins, in symbols after the first heard one: the place at which the turns from symbol
/// to symbol agree best with those of the known alternation and segment, or nothing unless one place stands out.
/// Turns are compared, not quadrants, so that neither the carrier's quarter-turn ambiguity nor a slip matters.
std::optional<int> SegmentStart(const V32Decoder& decoder, const std::array<uint8_t, V17_HEARD_TRAINING_SYMBOLS>& heard)
{
    const auto known = ShortTrainingQuadrants(decoder);
    // The alternation before it ends with B (V.17 Table 2), which decides to quadrant 3.
    const auto knownAt = [&](int symbol) { return symbol >= 0 ? known[symbol] : symbol & 1 ? 3 : 2; };
    int start = 0, most = 0, runnerUp = 0;
    for (int place = EARLIEST_START; place <= LATEST_START; ++place) {
        int agreeing = 0;
        for (int i = 1; i < V17_HEARD_TRAINING_SYMBOLS; ++i)
            agreeing += ((heard[i] - heard[i - 1]) & 3) == ((knownAt(i - place) - knownAt(i - 1 - place)) & 3);
        runnerUp = std::max(runnerUp, std::min(agreeing, most));
        if (agreeing > most) {
            most = agreeing;
            start = place;
        }
    }
    if (most < LEAST_AGREEMENT || most - runnerUp < LEAST_MARGIN)
        return std::nullopt;
    return start;
}

void HearTraining(V32State& v)
{
    V17Reception& rx = V17Fax().rx;
    for (const Complex16& decision : v.rx.decisions)
        if (rx.sinceReversal < V17_HEARD_TRAINING_SYMBOLS)
            rx.heardQuadrants[rx.sinceReversal++] = static_cast<uint8_t>(NearestOfFour(decision));
}

void V17ShortAwaitReversal(V32State& v)
{
    ReleaseJitterInTime(v.rx.eq.jitter);
    CorrectPhase(v.rx);
    if (!v.rx.heard.phaseReversal)
        return TimeOut(v, REVERSAL_LIMIT);
    V32FastCarrierGear(v.rx.eq);
    v.rx.eq.carrier.phaseOn = v.options.carrierTracking;
    V17Fax().rx.sinceReversal = 0;
    HearTraining(v);
    v.rxChain.Enter(V17ShortSettle);
    v.report.Progress(Training::PHASE_REVERSAL);
}

void V17ShortSettle(V32State& v)
{
    ReleaseJitterInTime(v.rx.eq.jitter);
    HearTraining(v);
    v.rxChain.Enter(V17ShortRate);
}

void V17ShortRate(V32State& v)
{
    ReleaseJitterInTime(v.rx.eq.jitter);
    HearTraining(v);
    V17Reception& rx = V17Fax().rx;
    if (const std::optional<int> start = SegmentStart(v.rx.decoder, rx.heardQuadrants))
        rx.dataStart = *start + SHORT_SEGMENT2_SYMBOLS + V17_ONES_SYMBOLS;
    ReceiveAtRate(v);
}

// After either

void V17DataStart(V32State& v)
{
    V32Equaliser& eq = v.rx.eq;
    ReleaseJitterInTime(eq.jitter);
    V17Reception& rx = V17Fax().rx;
    rx.sinceReversal += V32_GROUP_SYMBOLS;
    if (v.rxChain.symbols < V17_ONES_SYMBOLS)
        return;
    // The decoder, a group late, turns now to the group that began a group ago. The page is made to begin a group
    // after that, where it begins after a long training. Without a place found nothing is left out.
    if (rx.dataStart)
        v.rx.decoder.skipSymbols = std::max(0, rx.dataStart - rx.sinceReversal);
    V32SetGears(eq, Gear::FAST);
    eq.main.adapt = true;
    eq.carrier.phaseOn = v.options.carrierTracking;
    eq.carrier.frequencyOn = false;
    V17EnterDataMode(v);
}

void RestoreTraining(V32Receiver& rx, const V17Training& trained)
{
    rx.eq.main.taps = trained.taps;
    rx.eq.jitter.taps = trained.jitterTaps;
    rx.eq.carrier.integral = trained.loopIntegral;
    rx.timing.drift = trained.timingDrift;
    rx.front.agcGain = trained.agcGain;
}

} // namespace

void V17KeepTraining(const V32State& v)
{
    V17Training& trained = V17Fax().trained;
    if (trained.fresh)
        trained = {false,          v.rx.eq.main.taps, v.rx.eq.jitter.taps, v.rx.eq.carrier.integral, v.rx.timing.drift,
                   trained.agcGain};
}

V32Mode V17Rate(const V32State& v)
{
    for (const V32Mode rate : {BPS_7200, BPS_9600, BPS_12000})
        if (v.rateMask == V32RateCodeToBit(rate))
            return rate;
    return BPS_14400;
}

void V17Start(V32State& v)
{
    if (FaxDirection{Raw(v.role)} == FaxDirection::TRANSMIT)
        return V17StartTransmitter(v);

    V17State& v17 = V17Fax();
    Zero(v17.rx);
    v.rx.eq.cancellers = false;
    v.rx.front.guard = V32EchoGuard::NONE;
    v.rx.muted = true;
    if (v.options.shortTraining)
        RestoreTraining(v.rx, v17.trained);
    else
        v17.trained.fresh = true;
    v.rxChain.Enter(V17ReceiveBegin);
}
