// The calling modem's start-up (V.32bis 6.1), from its tone to data mode. The states stand in the order they run.
#include "pumps/classic/v32/steps.h"
#include "signal/dsp/scalar.h"

namespace {

using enum V32Mode;
using enum V32Error;
using State = void(V32State&);

State V32CallAwaitReversal1, V32CallAwaitReversal2, V32CallDelayWait, V32CallAwaitSignal, V32CallSignalEnded,
    V32CallAwaitS, V32CallAwaitSbar, V32CallTrain1, V32CallTrain2, V32CallTrain3, V32CallAwaitR1, V32CallSendS,
    V32CallSendSbar, V32CallSendTrn, V32CallTrn4, V32CallEchoTrained, V32CallTrnSlow, V32CallSendR2, V32CallListen,
    V32CallAwaitS2, V32CallAwaitSbar2, V32CallRetrain1, V32CallRetrain2, V32CallAwaitR3, V32CallSendE, V32CallStartData,
    V32CallAwaitE, V32CallDataTrack, V32CallEnterData;

/// The end of AC cannot come sooner than a round trip less this.
constexpr int AC_END_MARGIN = 264;
constexpr int STEADY_S_GROUPS = 8;
constexpr int REFERENCE_TRAINING = 1280;
constexpr int DECISIONS_SETTLED = 1024;
constexpr int SHIFT_DOWN = 4000;

// Ranging

void V32CallingBegin(V32State& v)
{
    if (!V32AwaitFirstTone(v))
        return;
    V32RangingArm(v.ranging);
    V32ResetTiming(v.rx.timing);
    v.rxChain.Enter(V32CallAwaitReversal1);
}

// The ranging detector answers this reversal by itself.
void V32CallAwaitReversal1(V32State& v)
{
    if (v.rx.heard.phaseReversal)
        v.rxChain.Enter(V32CallAwaitReversal2);
    else
        V32TimeOut(v, V32Time::STEP_LIMIT, TIMEOUT);
}

void V32CallAwaitReversal2(V32State& v)
{
    if (v.rxChain.symbols < V32Time::TURN_ROUND || !v.rx.heard.phaseReversal)
        return V32TimeOut(v, V32Time::STEP_LIMIT, TIMEOUT);
    V32TakeRoundTrip(v);
    v.rx.front.guard = V32EchoGuard::CANCELLER;
    V32SetTxSignal(v.tx, SILENCE);
    v.rxChain.Enter(v.roundTripSymbols <= AC_END_MARGIN ? V32CallAwaitSignal : V32CallDelayWait);
    v.report.Progress(Training::RANGING_FINISHED);
}

void V32CallDelayWait(V32State& v)
{
    if (v.rxChain.symbols >= v.roundTripSymbols - AC_END_MARGIN)
        v.rxChain.Enter(V32CallAwaitSignal);
}

// The answering modem's first S, TRN and R1

void ListenForS(V32State& v)
{
    if (v.rx.heard.signalStart)
        v.report.Progress(Training::SIGNAL_START);
    V32SetAgc(v.rx.front, V32_UNITY_GAIN);
    v.rxChain.Enter(V32CallAwaitS);
}

void V32CallAwaitSignal(V32State& v)
{
    if (v.rx.heard.signalEnd) {
        v.report.Progress(Training::SIGNAL_END);
        v.rxChain.Enter(V32CallSignalEnded);
    }
    if (v.rx.heard.signalStart)
        ListenForS(v);
    V32TimeOut(v, V32Time::STEP_LIMIT, TIMEOUT);
}

void V32CallSignalEnded(V32State& v)
{
    ListenForS(v);
}

void V32CallAwaitS(V32State& v)
{
    if (!v.rxChain.Streak(v.rx.heard.periodic, STEADY_S_GROUPS))
        return V32TimeOut(v, V32Time::STEP_LIMIT, NO_S);
    v.report.Progress(Training::PERIODIC_SIGNAL);
    v.ranging.active = false;
    v.rxChain.Enter(V32CallAwaitSbar);
}

void V32CallAwaitSbar(V32State& v)
{
    if (!v.rx.heard.phaseReversal)
        return V32TimeOut(v, V32Time::STEP_LIMIT, NO_S_BAR);
    V32AlignToReversal(v);
    // The answering modem sends without a break until its R1 is answered, so the gain follows a step of its level: R1
    // must be heard, and the line measured, at any level in the receiver's range.
    V32FollowLevel(v.rx.front);
    v.rxChain.Enter(V32CallTrain1);
}

void V32CallTrain1(V32State& v)
{
    if (v.rxChain.symbols < V32Time::REVERSAL_TO_TRN)
        return;
    V32StartEqualiserTraining(v, TWO_POINT_TRAINING);
    v.rxChain.Enter(V32CallTrain2);
}

void V32CallTrain2(V32State& v)
{
    if (v.rxChain.symbols < V32Time::TWO_POINT_TRN)
        return;
    V32SetRxMode(v.rx, FOUR_POINT_TRAINING);
    V32StartTimingLoop(v, false);
    v.rxChain.Continue(V32CallTrain3);
}

void V32CallTrain3(V32State& v)
{
    if (v.rxChain.symbols < REFERENCE_TRAINING)
        return;
    v.rx.timing.driftTracking = v.options.timingTracking;
    V32EndReferenceTraining(v);
    v.rxChain.Continue(V32CallAwaitR1);
}

/// Shifts down towards the end of the fast training, and answers whether an R word has come after it.
bool RateSignalHeard(V32State& v)
{
    if (v.rxChain.symbols > V32Time::FAST_TRAINING)
        return v.scanner.rateSequenceSeen;
    if (v.rxChain.symbols >= SHIFT_DOWN) {
        V32SetTimingGear(v.rx.timing, Gear::MEDIUM);
        V32SetGears(v.rx.eq, Gear::MEDIUM);
    }
    return false;
}

// The far modem is about to fall silent, so the receiver coasts on what it has learnt.
void V32CallAwaitR1(V32State& v)
{
    if (!RateSignalHeard(v))
        return V32TimeOut(v, V32Time::RATE_SIGNAL_LIMIT, TIMEOUT);
    if (!V32TakeFirstOffer(v))
        return;
    V32Receiver& rx = v.rx;
    V32ReportSnr(v);
    v.remoteMse = rx.mse;
    v.offerWord = V32PermittedRateWord(v, v.localRateWord & v.remoteWord, rx.mse);

    rx.eq.main.adapt = false;
    rx.eq.carrier.Track(false);
    rx.eq.jitter.adapt = false;
    rx.eq.jitter.errorsOff = true;
    V32ClearJitterHistory(rx.eq.jitter);
    rx.timing.phaseTracking = rx.timing.driftTracking = false;
    V32StopFollowingLevel(rx.front);
    V32SetAgc(rx.front, V32_UNITY_GAIN);
    V32SetRxMode(rx, SILENCE);
    v.rxChain.Enter(nullptr);
    v.txChain.Enter(V32CallSendS);
}

// The own S, TRN and R2, on which the echo cancellers train

void V32CallSendS(V32State& v)
{
    V32SendFirstS(v);
    v.txChain.Enter(V32CallSendSbar);
}

void V32CallSendSbar(V32State& v)
{
    if (v.txChain.symbols < v.roundTripSymbols + V32Time::S)
        return;
    V32SetFillPattern16(v, V32Fill::S_BAR);
    v.rxChain.symbols = 0;
    v.txChain.Enter(V32CallSendTrn);
}

void V32CallSendTrn(V32State& v)
{
    if (v.txChain.symbols < V32Time::S_BAR)
        return;
    V32StartEchoTraining(v);
    v.txChain.Enter(V32CallTrn4);
}

void V32CallTrn4(V32State& v)
{
    if (v.txChain.symbols < V32Time::TWO_POINT_TRN)
        return;
    V32SetTxSignal(v.tx, FOUR_POINT_TRAINING);
    v.txChain.Continue(V32CallEchoTrained);
}

// The residue is magnified by a power of two, which a shift of the cancellers' outputs can later undo exactly. The far
// echo's carrier loop makes up for the gain that this rounding loses.
void V32CallEchoTrained(V32State& v)
{
    if (!V32FrontEchoTrained(v))
        return;
    V32FinishFrontEchoTraining(v);
    v.agcGainEcho = V32AgcGainFromEnergy(v.rx.front) / 2;
    v.echoGainShift = V32EchoGainShift(v);
    const int gain = v.agcGainFirst << v.echoGainShift;
    const int shortfall = (v.agcGainEcho << 8) / gain;
    v.rx.eq.echoLoopGain = (shortfall * shortfall) >> 8;
    V32SetAgc(v.rx.front, gain);
    v.txChain.Continue(V32CallTrnSlow);
}

void V32CallTrnSlow(V32State& v)
{
    if (v.txChain.symbols < V32Time::FAST_TRAINING)
        return;
    V32SetGears(v.rx.eq, Gear::MEDIUM);
    v.txChain.Continue(V32CallSendR2);
}

void V32CallSendR2(V32State& v)
{
    if (v.txChain.symbols < V32Time::FIRST_TRN)
        return;
    V32TraceEchoTaps(v);
    const uint32_t echoNoise = v.rx.mse >> 2 * v.echoGainShift >> 16, lineNoise = v.remoteMse >> 16;
    const int32_t noise = DspIntSqrt(echoNoise * echoNoise + lineNoise * lineNoise) << 16;
    v.report.Measure(Measurement::SNR, V32SnrReport(noise));
    v.offerWord = V32PermittedRateWord(v, v.offerWord, noise);
    V32SendOffer(v);
    v.report.Switch(Circuit::DSR, true);
    v.txChain.Enter(nullptr);
    v.rxChain.Enter(V32CallListen);
}

// The answering modem's second S, TRN and R3

void V32CallListen(V32State& v)
{
    if (v.rxChain.symbols < v.roundTripSymbols - V32Time::TURN_ROUND)
        return;
    v.rx.eq.AdaptCancellers(false);
    v.rx.eq.echoCarrier.Track(false);
    v.rx.eq.echoShift = v.echoGainShift;
    V32SetAgc(v.rx.front, v.agcGainFirst);
    v.rxChain.Enter(V32CallAwaitS2);
}

void V32CallAwaitS2(V32State& v)
{
    if (!v.rxChain.Streak(v.rx.heard.periodic, V32_STEADY_GROUPS))
        return V32TimeOut(v, V32Time::STEP_LIMIT, NO_S);
    v.report.Progress(Training::PERIODIC_SIGNAL);
    v.rxChain.Enter(V32CallAwaitSbar2);
}

void V32CallAwaitSbar2(V32State& v)
{
    V32Receiver& rx = v.rx;
    if (!rx.heard.phaseReversal)
        return V32TimeOut(v, V32Time::S, NO_S_BAR);
    v.report.Progress(Training::PHASE_REVERSAL);
    V32FollowLevel(rx.front);
    V32SetTimingGear(rx.timing, Gear::FAST);
    V32MoveAlignment(rx, V32TimingCommit(rx.timing));
    rx.timing.phaseTracking = v.options.timingTracking;
    rx.eq.carrier.phaseOn = rx.eq.echoCarrier.phaseOn = v.options.carrierTracking;
    V32StartScanning(v);
    v.rxChain.Enter(V32CallRetrain1);
}

void V32CallRetrain1(V32State& v)
{
    if (v.rxChain.symbols < DECISIONS_SETTLED)
        return;
    V32AdaptAll(v, true);
    v.rx.eq.jitter.errorsOff = false;
    v.rx.eq.gear = Gear::FAST;
    v.rxChain.Continue(V32CallRetrain2);
}

void V32CallRetrain2(V32State& v)
{
    if (v.rxChain.symbols < REFERENCE_TRAINING)
        return;
    V32SetTimingGear(v.rx.timing, Gear::MEDIUM);
    v.rx.timing.driftTracking = v.options.timingTracking;
    v.rx.eq.jitter.adapt = v.options.jitterTracking;
    v.scanner = {};
    v.rxChain.Continue(V32CallAwaitR3);
}

void V32CallAwaitR3(V32State& v)
{
    if (!RateSignalHeard(v))
        return V32TimeOut(v, V32Time::RATE_SIGNAL_LIMIT, TIMEOUT);
    v.remoteWord = v.scanner.receivedWord;
    v.report.Progress(Training::R_SEQUENCE_DETECTED, v.remoteWord);
    v.eWord = V32RateWordToEndWord(v.remoteWord & v.offerWord);
    if (!HasRate(v.eWord)) {
        V32SetFillTail16(v, v.eWord);
        return V32Stop(v, HasRate(v.remoteWord) ? Status::CLEARDOWN : Status::REMOTE_CLEARDOWN);
    }
    V32ReportTimingOffset(v);
    v.rxChain.Enter(nullptr);
    v.txChain.Enter(V32CallSendE);
}

// The two E words

void V32CallSendE(V32State& v)
{
    V32SetFillTail16(v, v.eWord);
    v.txChain.Enter(V32CallStartData);
}

void V32CallStartData(V32State& v)
{
    V32SendOnesAt(v, V32RateWordToCode(v.eWord));
    v.scanner.endSequenceSeen = false;
    v.txChain.Enter(nullptr);
    v.rxChain.Enter(V32CallAwaitE);
}

void V32CallAwaitE(V32State& v)
{
    if (!v.scanner.endSequenceSeen)
        return V32TimeOut(v, V32Time::STEP_LIMIT, TIMEOUT);
    v.eWord &= v.scanner.receivedWord;
    if (V32TakeFirstEndWord(v))
        v.rxChain.Enter(V32CallDataTrack);
}

void V32CallDataTrack(V32State& v)
{
    V32TrackData(v);
    v.rxChain.Continue(V32CallEnterData);
}

void V32CallEnterData(V32State& v)
{
    if (v.rxChain.symbols >= V32Time::ONES_BEFORE_DATA)
        V32EnterDataMode(v);
}

} // namespace

void V32StartCalling(V32State& v)
{
    V32SetFillPattern16(v, V32Fill::AA);
    V32RaiseTxGain(v.tx);
    V32RangingStart(v.ranging, v.role, v.codecDelay);
    v.rxChain.Enter(V32CallingBegin);
}
