// V.22 and V.22bis in data mode: carrier loss, poor reception, and the retrain of V.22bis 6.4.
#include "base/core.h"
#include "pumps/classic/v22/pump.h"

#include <utility>

namespace {

using State = void(V22State&);

State V22Degraded;

/// Data can look like S1 for a moment.
constexpr int RETRAIN_S1_GROUPS = 6;
constexpr int S1_GONE_GROUPS = 2;

// The wait lets the receiver learn which rate the far modem wants before this one must say.
void V22TxRetrainPause(V22State& v)
{
    if (v.txChain.symbols < V22Symbols(100))
        return;
    V22SetTxState(v.tx, V22TxState::S1);
    v.txChain.Enter(V22TxEndS1Answer);
}

// Both modems come here while they hear the other's S1.
void V22RetrainRespond(V22State& v)
{
    if (!v.rxChain.Streak(!v.rx.heard.s1, S1_GONE_GROUPS)) {
        if (v.rxChain.symbols >= V22Symbols(200))
            V22Fail(v);
        return;
    }
    if (v.tx.state == V22TxState::SCRAMBLED_ONES) {
        v.report.Announce(Circuit::CTS, false);
        v.report.Event(Status::REMOTE_RETRAIN);
        V22TrainAfterS1(v, V22TxRetrainPause);
    } else {
        V22TrainAfterS1(v, v.tx.state == V22TxState::S1 ? V22TxEndS1Answer : V22TxEndSb1Retrain);
    }
    v.rx.timing = {};
    V22ResetCarrierPhase(v.rx);
    v.report.Progress(Training::TRAINING_1200);
}

bool TakeRetrainS1(V22State& v)
{
    if (!v.rxChain.Streak(v.rx.heard.s1, RETRAIN_S1_GROUPS))
        return false;
    V22SetTracking(v, false);
    V22SetRxState(v.rx, V22RxState::UNDECODED);
    v.report.Progress(Training::PERIODIC_SIGNAL);
    v.rxChain.Enter(V22RetrainRespond);
    return true;
}

void V22RetrainWaitS1(V22State& v)
{
    if (!TakeRetrainS1(v) && v.rxChain.symbols >= V22_STEP_LIMIT)
        V22Fail(v);
}

void ResumeData(V22State& v)
{
    V22SetTracking(v, true);
    v.rxChain.Enter(V22DataMode);
}

void V22CheckRemoteRetrain(V22State& v)
{
    if (TakeRetrainS1(v)) {
        // Not silence, which a far modem may take for the end of the call.
        V22SetTxState(v.tx, V22TxState::SCRAMBLED_ONES);
        v.txChain.Enter(nullptr);
    } else if (v.rxChain.symbols >= V22Symbols(45)) {
        ResumeData(v);
    }
}

void V22PollRequests(V22State& v)
{
    if (std::exchange(v.stopRequested, false))
        V22Cleardown(v);
    else if (std::exchange(v.retrainRequested, false) && v.bisMode)
        V22StartRetrain(v);
}

void V22WaitCarrier(V22State& v)
{
    if (v.rx.carrierPresent) {
        v.rxChain.Enter(V22Degraded);
        v.report.Event(Status::CARRIER_PRESENT);
    } else if (v.rxChain.symbols >= V22Symbols(1000)) {
        return V22Cleardown(v);
    }
    V22PollRequests(v);
}

void LoseCarrier(V22State& v)
{
    V22SetTracking(v, false);
    v.rxChain.Enter(V22WaitCarrier);
    v.report.Event(Status::CARRIER_LOST);
}

void V22Degraded(V22State& v)
{
    if (!v.rx.carrierPresent) {
        LoseCarrier(v);
    } else if (v.rx.heard.s1) {
        v.rxChain.Enter(V22CheckRemoteRetrain);
    } else if (!v.rx.heard.errorHigh) {
        ResumeData(v);
    } else if (v.rxChain.symbols >= V22Symbols(800)) {
        CoreTrace(Trace::EQUALISER_TAPS, v.rx.eq.Taps());
        if (v.bisMode && v.retrainAllowed)
            V22StartRetrain(v);
        else if (v.rxChain.symbols >= V22Symbols(10000))
            return V22Cleardown(v);
    }
    V22PollRequests(v);
}

} // namespace

void V22StartRetrain(V22State& v)
{
    V22SetTracking(v, false);
    V22SendS1(v);
    V22SetRxState(v.rx, V22RxState::UNDECODED);
    v.rxChain.Enter(V22RetrainWaitS1);
    v.report.Announce(Circuit::CTS, false);
    v.report.Event(Status::RETRAIN);
}

// Of several things that call for another state, the last one wins.
void V22DataMode(V22State& v)
{
    if (!v.rx.carrierPresent) {
        LoseCarrier(v);
        return V22PollRequests(v);
    }
    V22LeakTaps(v);
    if (v.rx.heard.s1)
        v.rxChain.Enter(V22CheckRemoteRetrain);

    const bool sendingData = v.tx.state == V22TxState::DATA_1200 || v.tx.state == V22TxState::DATA_2400;
    if (v.qualityHoldoff > 0) {
        --v.qualityHoldoff;
    } else if (v.rx.heard.errorHigh && sendingData) {
        V22SetTracking(v, false);
        v.rxChain.Enter(V22Degraded);
    }
    V22ServeLoopRequests(v);
    V22PollRequests(v);
}
