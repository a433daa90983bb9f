// From S1 or the first scrambled ones to data mode, at the start of a call, in a retrain and in the analogue loop.
#include "base/core.h"
#include "pumps/classic/v22/pump.h"

#include <iterator>

namespace {

using State = void(V22State&);
using Tx = V22TxState;
using Rx = V22RxState;

State V22TrainTiming, V22TrainEqualizer, V22TrainClassify, V22TrainFrequency, V22TrainTrack, V22TrainWaitSb1,
    V22TrainConfirmSb1, V22Train2400, V22TrainWaitSb1At2400, V22EnterData;

constexpr int S1_SYMBOLS = V22Symbols(100);
// How long SB1 at 1200 bit/s is sent, and listened to.
constexpr int BIS_TX_SB1 = V22Symbols(600);
constexpr int BIS_RX_SB1 = V22Symbols(450);
constexpr int V22_TX_SB1 = V22Symbols(765);
constexpr int V22_RX_SB1 = V22Symbols(300);

constexpr int PATTERN_GROUPS = 2;
constexpr int QUALITY_HOLDOFF_GROUPS = 300;

bool InLocalLoop(const V22State& v)
{
    return v.loopMode == TestFunction::LOCAL_ANALOGUE_LOOP;
}

// The transmit side

void StartData(V22State& v)
{
    V22SetTxState(v.tx, v.tx.state == Tx::SB1_2400 ? Tx::DATA_2400 : Tx::DATA_1200);
    v.txChain.Enter(nullptr);
    V22ReportTxRate(v);
    v.report.Event(Status::TX_DATA_MODE);
}

void V22TxStartData(V22State& v)
{
    if (v.txChain.symbols >= V22Symbols(200))
        StartData(v);
}

void EndSb1(V22State& v, bool stayAt1200)
{
    if (v.txChain.symbols < v.txLimit)
        return;
    if (!v.bisMode)
        return StartData(v);
    V22SetTxState(v.tx, stayAt1200 ? Tx::SB1_1200 : Tx::SB1_2400);
    v.txChain.Enter(V22TxStartData);
}

/// What follows S1 says which rate this modem wants. False after a cleardown.
bool FollowS1(V22State& v, bool want1200)
{
    const bool agreeing = v.bisMode && v.rateAgreement;
    const bool at1200 = agreeing && want1200 && v.allow1200;
    if (agreeing && !at1200 && !v.allow2400) {
        V22Cleardown(v);
        return false;
    }
    V22SetTxState(v.tx, at1200 ? Tx::ALTERNATIONS_1200 : Tx::SB1_1200);
    return true;
}

void V22TxEndS1(V22State& v)
{
    if (v.txChain.symbols >= S1_SYMBOLS && FollowS1(v, !v.allow2400))
        v.txChain.Enter(nullptr);
}

// The receive side; its count runs on from V22Train1200 to V22TrainWaitSb1

void V22TrainTiming(V22State& v)
{
    if (v.rxChain.symbols < V22Symbols(50))
        return;
    V22SetTimingPhase(v.rx);
    v.rxChain.Continue(V22TrainEqualizer);
}

void V22TrainEqualizer(V22State& v)
{
    if (v.rxChain.symbols < V22Symbols(80))
        return;
    V22Receiver& rx = v.rx;
    rx.timing.proportional = rx.timing.integral = v.timingTracking;
    rx.timing.acquiring = true;
    V22InitCentreTap(rx);
    V22ResetCarrierPhase(rx);
    V22SetRxState(rx, Rx::DIFFERENTIAL);
    v.alternationStreak = 0;
    v.rxChain.Continue(V22TrainClassify);
}

void V22TrainClassify(V22State& v)
{
    const bool ones = v.rxChain.Streak(v.rx.heard.scrambledOnes, PATTERN_GROUPS);
    v.alternationStreak = v.rx.heard.alternations ? v.alternationStreak + 1 : 0;
    v.remoteAlternations = v.alternationStreak >= PATTERN_GROUPS;
    if (!ones && !v.remoteAlternations && v.rxChain.symbols < V22Symbols(130))
        return;
    if (v.carrierTracking)
        V22StartFreqEstimate(v.rx);
    v.rxChain.Continue(V22TrainFrequency);
}

void V22TrainFrequency(V22State& v)
{
    if (v.rxChain.symbols < V22Symbols(170))
        return;
    V22FinishFreqEstimate(v.rx);
    v.rxChain.Continue(V22TrainTrack);
}

void V22TrainTrack(V22State& v)
{
    V22Receiver& rx = v.rx;
    rx.eq.carrier.Track(v.carrierTracking);
    rx.eq.adapt = rx.agcTracking = true;
    V22SetFastCarrier(rx, true);
    V22SetRxState(rx, Rx::SB1_1200);
    v.rxChain.streak = 0;
    v.search = {};
    v.rxChain.Continue(InLocalLoop(v) ? V22LoopConfirmSb1 : V22TrainWaitSb1);
    rx.s1Detector &= !InLocalLoop(v);
}

// Before the equaliser has trained, envelope delay and the slope of a carrier system smear the four points so far that
// the first estimate of the shift can come out on the wrong side (+7.7 Hz for a shift of -5 Hz), and a
// decision-directed loop started 5 Hz from the shift may wander within a hertz or two of where it began for the whole
// of SB1. A loop that has not locked within SEARCH_GROUPS starts again from the next of these frequencies, which span
// the 7 Hz of shift that V.22 asks a receiver to bear; the last try still leaves time for the steady groups.
constexpr int SEARCH_GROUPS = 12;
constexpr int LOCKED_GROUPS = 3;
constexpr int32_t SEARCH_MILLIHERTZ[] = {-4500, 4500, 0};

void SearchCarrier(V22State& v)
{
    V22CarrierSearch& search = v.search;
    if (search.locked || !v.carrierTracking)
        return;
    search.locked = v.rxChain.streak >= LOCKED_GROUPS;
    if (search.locked || ++search.groups < SEARCH_GROUPS || search.tries == int(std::size(SEARCH_MILLIHERTZ)))
        return;
    V22RestartCarrierAt(v.rx, SEARCH_MILLIHERTZ[search.tries++]);
    search.groups = 0;
}

/// Counts the groups of SB1 (or of alternations) in a row, which also tells the search that the loop has locked.
bool Sb1Steady(V22State& v)
{
    return v.rxChain.Streak(v.rx.heard.scrambledOnes || v.rx.heard.alternations, V22_STEADY_SB1_GROUPS);
}

void V22TrainWaitSb1(V22State& v)
{
    Sb1Steady(v);
    SearchCarrier(v);
    if (v.rxChain.symbols < V22Symbols(220))
        return;
    if (v.bisMode) {
        v.rxLimit = BIS_RX_SB1;
        return v.rxChain.Continue(V22TrainConfirmSb1);
    }
    if (v.role == Role::CALLING)
        v.report.Switch(Circuit::DCD, true);
    else
        V22SetTxState(v.tx, Tx::SB1_1200);
    v.txLimit = V22_TX_SB1;
    v.rxLimit = V22_RX_SB1;
    v.rx.s1Detector = false;
    v.txChain.Enter(V22TxEndSb1);
    v.rxChain.Enter(V22TrainConfirmSb1);
}

void V22TrainConfirmSb1(V22State& v)
{
    const bool steady = Sb1Steady(v);
    SearchCarrier(v);
    if (v.rxChain.symbols < v.rxLimit)
        return;
    V22EndAcquisition(v);
    if (v.bisMode && v.dataRxState == Rx::DATA_2400) {
        V22AwaitQam(v);
    } else if (steady) {
        V22ReportTrained(v, Training::SB1_1200_DETECTED);
        V22StartErrorAverage(v.rx);
        v.rxChain.Enter(V22EnterData);
    } else {
        V22Cleardown(v);
    }
}

// On the worst carrier systems (envelope delay, a shift of 5 Hz, and a far clock some 90 ppm fast) the carrier loop can
// settle hertz from the shift while it pulls in on SB1 at 1200 bit/s, and the sixteen points then never come clear.
// The far modem is in data mode by then, so a retrain (V.22bis 6.4), with the loop started afresh, is the way back;
// a second failure ends the call.
void FailOrRetrain(V22State& v)
{
    if (!v.bisMode || !v.retrainAllowed || v.trainingRetried)
        return V22Fail(v);
    v.trainingRetried = true;
    v.rx.eq.carrier.frequency = 0;
    V22StartRetrain(v);
}

// Sixteen points garble the four-point decisions, and that marks the change.
void V22WaitQam(V22State& v)
{
    if (v.rxChain.symbols >= V22_STEP_LIMIT)
        return FailOrRetrain(v);
    if (v.rx.heard.scrambledOnes)
        return;
    V22SetRxState(v.rx, Rx::SB1_2400);
    V22SetTracking(v, false);
    v.rxChain.Enter(V22Train2400);
}

void V22Train2400(V22State& v)
{
    V22SetTracking(v, true);
    v.report.Progress(Training::TRAINING_2400);
    v.rxChain.Enter(InLocalLoop(v) ? V22LoopWaitSb1At2400 : V22TrainWaitSb1At2400);
}

void V22TrainWaitSb1At2400(V22State& v)
{
    if (v.rxChain.symbols >= V22_STEP_LIMIT)
        return FailOrRetrain(v);
    if (!v.rxChain.Streak(v.rx.heard.scrambledOnes, PATTERN_GROUPS))
        return;
    v.report.Switch(Circuit::DCD, true);
    V22ReportTrained(v, Training::SB1_2400_DETECTED);
    V22StartErrorAverage(v.rx);
    v.rxChain.Enter(V22EnterData);
}

void V22EnterData(V22State& v)
{
    if (v.rxChain.symbols < V22Symbols(100))
        return;
    V22EndErrorAverage(v.rx);
    V22SetRxState(v.rx, v.bisMode ? v.dataRxState : Rx::DATA_1200);
    if (v.bisMode)
        v.qualityHoldoff = QUALITY_HOLDOFF_GROUPS;
    else
        v.report.Switch(Circuit::DCD, true);
    v.rxChain.Enter(V22DataMode);
    V22ReportRxRate(v);
    v.report.Event(Status::RX_DATA_MODE);
    v.report.Announce(Circuit::CTS, true);
}

} // namespace

void V22SendS1(V22State& v)
{
    V22SetTxState(v.tx, Tx::S1);
    v.txChain.Enter(V22TxEndS1);
}

void V22TrainAfterS1(V22State& v, StateChain<V22State>::State txState)
{
    v.remoteAlternations = false;
    v.txLimit = BIS_TX_SB1;
    v.txChain.Enter(txState);
    v.rxChain.Enter(V22Train1200);
}

void V22Train1200(V22State& v)
{
    V22AgcSetReference(v.rx);
    v.report.Progress(Training::TRAINING_1200);
    v.dataRxState = Rx::DATA_2400;
    v.rxChain.Enter(V22TrainTiming);
}

void V22EndAcquisition(V22State& v)
{
    v.rx.timing.acquiring = false;
    V22SetFastCarrier(v.rx, false);
}

void V22AwaitQam(V22State& v)
{
    V22SetRxState(v.rx, Rx::DIFFERENTIAL);
    v.rxChain.Enter(V22WaitQam);
}

void V22ReportTrained(V22State& v, Training signal)
{
    CoreTrace(Trace::EQUALISER_TAPS, v.rx.eq.Taps());
    v.report.Progress(signal);
}

void V22TxEndS1Answer(V22State& v)
{
    if (v.txChain.symbols < S1_SYMBOLS || !FollowS1(v, v.remoteAlternations))
        return;
    v.dataRxState = v.tx.state == Tx::ALTERNATIONS_1200 ? Rx::DATA_1200 : Rx::DATA_2400;
    v.txChain.Continue(V22TxEndSb1);
}

void V22TxEndSb1(V22State& v)
{
    EndSb1(v, v.tx.state == Tx::ALTERNATIONS_1200);
}

void V22TxEndSb1Retrain(V22State& v)
{
    if (v.remoteAlternations)
        v.dataRxState = Rx::DATA_1200;
    EndSb1(v, v.rateAgreement && v.dataRxState == Rx::DATA_1200 && v.allow1200);
}
