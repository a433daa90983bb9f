#include "pumps/classic/v32/steps.h"

#include "base/core.h"

namespace {

using enum V32Mode;

/// Samples at 7200 Hz by which a measured delay overstates the echo's.
constexpr int DELAY_CORRECTION = 2;
constexpr int PROBE_LIMIT = 2 * V32_BAUD;
/// From the start of S-bar to the detection of an echo without delay, in samples.
constexpr int PROBE_LATENCY = 86;

void EndProbe(V32State& v)
{
    V32EchoProbe(v.rx.front, false);
    v.rxChain.Continue(nullptr);
}

void V32HybridDelayMeasure(V32State& v)
{
    const V32Detections& heard = v.rx.heard;
    v.rxChain.streak += heard.periodic;
    if (heard.phaseReversal && v.rxChain.streak >= V32_STEADY_GROUPS) {
        const int samples = v.rxChain.symbols * V32_SYMBOL_SAMPLES - heard.reversalPosition - PROBE_LATENCY -
                            V32EchoDelay(0) + DELAY_CORRECTION;
        v.report.Measure(Measurement::HYBRID_DELAY, samples * 16000 / FRAME_RATE_HZ);
        EndProbe(v);
    } else if (v.rxChain.symbols >= PROBE_LIMIT) {
        EndProbe(v);
    }
}

void V32HybridDelayProbe(V32State& v)
{
    if (v.rxChain.symbols >= PROBE_LIMIT) {
        EndProbe(v);
    } else if (v.rxChain.Streak(v.rx.heard.periodic && v.rx.front.energyPresent, V32_STEADY_GROUPS)) {
        v.rxChain.streak = 0;
        v.rxChain.Continue(V32HybridDelayMeasure);
    }
}

} // namespace

void V32SetFillPattern32(V32State& v, uint32_t pattern)
{
    for (int i = 0; i < Count(v.txFillPattern); ++i)
        v.txFillPattern[i] = static_cast<uint8_t>(pattern >> 8 * (i % 4));
}

void V32SetFillPattern16(V32State& v, uint16_t pattern)
{
    V32SetFillPattern32(v, uint32_t{pattern} << 16 | pattern);
}

void V32SetFillTail16(V32State& v, uint16_t pattern)
{
    const Bytes tail = Bytes{v.txFillPattern}.last(2);
    tail[0] = static_cast<uint8_t>(pattern);
    tail[1] = static_cast<uint8_t>(pattern >> 8);
}

void V32Send(V32State& v, V32Mode mode, uint16_t pattern)
{
    v.txFillMode = true;
    V32SetTxSignal(v.tx, mode);
    V32SetFillPattern16(v, pattern);
}

void V32SendTrn(V32State& v)
{
    V32RestartTransmitter(v.tx);
    V32Send(v, TWO_POINT_TRAINING, V32Fill::ONES);
}

void V32SendOffer(V32State& v)
{
    V32Send(v, BPS_4800, v.offerWord);
    v.report.Progress(Training::R_SEQUENCE_SENT, v.offerWord);
}

void V32SendOnesAt(V32State& v, V32Mode rate)
{
    V32Send(v, rate, V32Fill::ONES);
    V32ReportTxRate(v, rate);
}

void V32TimeOut(V32State& v, int symbols, V32Error error)
{
    if (v.rxChain.symbols >= symbols)
        V32Restart(v, error);
}

bool V32AwaitFirstTone(V32State& v)
{
    const bool present = v.rx.front.energyPresent;
    if (present == v.toneFaded) {
        v.toneFaded = !present;
        v.report.Event(present ? Status::CARRIER_PRESENT : Status::CARRIER_LOST);
    }
    if (v.rxChain.Streak(v.rx.heard.periodic, V32_STEADY_GROUPS)) {
        v.report.Progress(Training::PERIODIC_SIGNAL);
        return true;
    }
    if (v.rxChain.symbols >= V32Time::START_LIMIT)
        V32Stop(v, Status::CLEARDOWN);
    return false;
}

void V32TakeRoundTrip(V32State& v)
{
    const int32_t delay = V32RangingDelay(v.ranging);
    const int samples = V32EchoDelay(delay) - DELAY_CORRECTION;
    V32SetEchoDelays(v, v.rx.echo.nearDelay, samples);
    v.roundTripSymbols = samples / V32_SYMBOL_SAMPLES;
    v.report.Measure(Measurement::ROUND_TRIP_DELAY, delay);
}

void V32SendFirstS(V32State& v)
{
    V32Send(v, TONES, V32Fill::S);
    V32EchoProbe(v.rx.front, true);
    v.rxChain.Enter(V32HybridDelayProbe);
}

void V32StartEchoTraining(V32State& v)
{
    V32SendTrn(v);
    V32SetAlignment(v.rx, 0);
    V32SetRxMode(v.rx, SILENCE);
    V32StartFrontEcho(v.rx.front);
}

bool V32FrontEchoTrained(const V32State& v)
{
    return v.txChain.symbols >= std::max(V32Time::ECHO_TRAINING, v.roundTripSymbols + V32Time::TWO_POINT_TRN);
}

void V32FinishFrontEchoTraining(V32State& v)
{
    V32Receiver& rx = v.rx;
    CoreTrace(Trace::NEAR_ECHO_TAPS, rx.front.taps);
    V32SelectFrontEchoWindow(rx.front);
    v.report.Measure(Measurement::FAR_ECHO_LEVEL, V32LevelReport(rx.front.energyAverage));
    v.report.Measure(Measurement::NEAR_ECHO_LEVEL, V32LevelReport(rx.front.inputEnergy));
    V32SetGears(rx.eq, Gear::FAST);
    rx.eq.AdaptCancellers(true);
    rx.eq.echoCarrier.Track(v.options.carrierTracking);
}

int V32EchoGainShift(const V32State& v)
{
    int shift = 0;
    while (v.agcGainFirst << (shift + 1) < v.agcGainEcho)
        ++shift;
    return shift;
}

void V32AlignToReversal(V32State& v)
{
    V32Receiver& rx = v.rx;
    v.agcGainFirst = V32AgcGainFromEnergy(rx.front);
    V32SetAgc(rx.front, v.agcGainFirst);
    const int wholeSymbols = rx.heard.reversalPosition / V32_SYMBOL_SAMPLES;
    V32SetAlignment(rx, V32TimingCommit(rx.timing) - wholeSymbols * V32_SYMBOL_SAMPLES);
    v.report.Progress(Training::PHASE_REVERSAL);
}

void V32FastCarrierGear(V32Equaliser& eq)
{
    eq.carrierGear = Gear::FAST;
    eq.echoLoopGain = V32_UNITY_LOOP_GAIN;
}

void V32SetGears(V32Equaliser& eq, Gear gear)
{
    eq.gear = eq.carrierGear = gear;
}

void V32StartEqualiserTraining(V32State& v, V32Mode reference)
{
    V32Equaliser& eq = v.rx.eq;
    eq.main.adapt = true;
    eq.gear = Gear::FAST;
    V32FastCarrierGear(eq);
    eq.carrier.Track(v.options.carrierTracking);
    V32SetRxMode(v.rx, reference);
}

void V32StartTimingLoop(V32State& v, bool withDrift)
{
    V32Receiver& rx = v.rx;
    V32SetTimingGear(rx.timing, Gear::FAST);
    rx.timing.phaseTracking = v.options.timingTracking;
    rx.timing.driftTracking = v.options.timingTracking && withDrift;
    rx.eq.jitter.powerTrack = v.options.jitterTracking;
    v.report.Measure(Measurement::RX_LEVEL, V32LevelReport(rx.front.energyAverage));
}

void V32EndReferenceTraining(V32State& v)
{
    V32SetPjcShift(v.rx.eq.jitter);
    v.rx.eq.jitter.adapt = v.options.jitterTracking;
    V32StartScanning(v);
    V32TraceEqualiser(v);
}

void V32StartScanning(V32State& v)
{
    V32ResetDecoder(v.rx.decoder);
    V32SetRxMode(v.rx, BPS_4800);
    v.rxScanMode = true;
    v.scanner = {};
}

void V32AdaptAll(V32State& v, bool on)
{
    V32Equaliser& eq = v.rx.eq;
    eq.main.adapt = on;
    eq.AdaptCancellers(on);
    eq.carrier.Track(on && v.options.carrierTracking);
    eq.echoCarrier.Track(on && v.options.carrierTracking);
}

void V32ReceiveAt(V32State& v, RateWord endWord)
{
    const V32Mode rate = V32RateWordToCode(endWord);
    V32SetRxMode(v.rx, rate);
    V32AdaptAll(v, false);
    V32ReportRxRate(v, rate);
}

void V32ReportRxRate(V32State& v, V32Mode rate)
{
    v.report.Event(Status::RX_RATE, V32RateCodeToBit(rate));
}

void V32ReportTxRate(V32State& v, V32Mode rate)
{
    v.report.Event(Status::TX_RATE, V32RateCodeToBit(rate));
}

void V32TrackData(V32State& v)
{
    V32SetTimingGear(v.rx.timing, Gear::SLOW);
    v.rx.eq.carrierGear = Gear::SLOW;
    // The slowest gear: the fastest would leave its own noise in every point, 1.5 dB of it at the lower rates. But
    // every filter learns from every group. Taking turns, they could not follow a far echo that returns only 11 dB
    // below the signal, as loaded loops send it: at 16800 and 19200 bit/s the errors then grew from none to one bit
    // in three within two seconds.
    v.rx.eq.gear = Gear::SLOW;
    v.rx.eq.everyGroup = true;
    v.rx.eq.jitter.errorsOff = false;
    V32AdaptAll(v, true);
    V32FollowLevel(v.rx.front);
}

RateWord V32PermittedRateWord(const V32State& v, RateWord word, int32_t mse)
{
    return v.requests.cleardown ? RateBits::R_SYNC : V32RatesPermitted(word, mse, v.rx.thresholdScale);
}

bool V32TakeFirstOffer(V32State& v)
{
    v.remoteWord = v.scanner.receivedWord;
    V32TraceEqualiser(v);
    v.report.Progress(Training::R_SEQUENCE_DETECTED, v.remoteWord);
    if (!HasRate(v.remoteWord)) {
        V32Stop(v, Status::REMOTE_CLEARDOWN);
        return false;
    }
    if (v.remoteWord & RateBits::V32BIS_RATES)
        v.remoteMaxRate = V32RateWordToCode(v.remoteWord);
    else
        v.options.autoRateChange = false;
    V32ReportFrequencyOffset(v);
    return true;
}

bool V32TakeFirstEndWord(V32State& v)
{
    // By the time E is recognised, the four-point slicer has been given symbols of the data rate.
    v.report.Measure(Measurement::SNR, V32SnrReport(v.rx.earlierMse.front()));
    v.report.Progress(Training::E_DETECTED, v.eWord);
    if (!HasRate(v.eWord)) {
        V32Stop(v, Status::REMOTE_CLEARDOWN);
        return false;
    }
    v.rx.eq.jitter.adapt = false;
    v.rx.eq.jitter.errorsOff = true;
    V32ReceiveAt(v, v.eWord);
    return true;
}

RateWord V32AcceptedEndWord(const V32State& v)
{
    return v.scanner.receivedWord & (v.offerWord | RateBits::E_SYNC);
}

void V32ReportSnr(const V32State& v)
{
    v.report.Measure(Measurement::SNR, V32SnrReport(v.rx.mse));
}

void V32ReportFrequencyOffset(const V32State& v)
{
    v.report.Measure(Measurement::FREQUENCY_OFFSET, V32FrequencyOffset(v.rx.eq));
}

void V32ReportTimingOffset(const V32State& v)
{
    v.report.Measure(Measurement::TIMING_OFFSET, V32TimingOffset(v.rx.timing));
}

void V32TraceEchoTaps(const V32State& v)
{
    CoreTrace(Trace::NEAR_ECHO_TAPS, v.rx.front.taps);
    CoreTrace(Trace::MAIN_NEAR_TAPS, v.rx.eq.nearEcho.taps);
    CoreTrace(Trace::MAIN_FAR_TAPS, v.rx.eq.farEcho.taps);
}

void V32TraceEqualiser(const V32State& v)
{
    CoreTrace(Trace::EQUALISER_TAPS, v.rx.eq.main.taps);
}
