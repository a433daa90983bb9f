// The opening of a rate renegotiation (V.34 clause 11.6): S and S-bar both ways. Phase 4 does the rest.
#include "pumps/v34/datapump/steps.h"

namespace {

constexpr int S_BATCHES = 2;
/// The far modem's S has begun, so its reversal is this many symbols away at most.
constexpr int S_BAR_TIMEOUT = 1024;

void RaiseTimeout(V34DataPumpState& pump)
{
    V34RaiseRetrain(pump, Exception::RENEGOTIATION_TIMEOUT, Exception::RENEGOTIATION_TIMEOUT);
}

void V34RenegSendSBar(V34DataPumpState& pump)
{
    if (!pump.txChain.Due())
        return;
    V34SendTrn(pump, false);
    pump.txChain.handler = V34Phase4TxTrn;
}

void V34RenegSendS(V34DataPumpState& pump)
{
    if (!pump.txChain.Due())
        return;
    V34SendSBar(pump);
    pump.rxChain.time = 0;
    pump.txChain.Start(V34RenegSendSBar, S_BAR_SYMBOLS);
}

void V34RenegWaitSBar(V34DataPumpState& pump)
{
    if (pump.seen.sBar) {
        DpSendTrainingEvent(Training::S_BAR_DETECTED);
        // As in phase 3, S sets the gain. The line's level may have stepped since, and then the data's dense
        // constellation gave the equaliser no decision that could teach it the new one; TRN could, but only from
        // samples that the old gain drives into clipping.
        V34MeasureLevel(pump);
        V34SetDataRxGain(pump.rx.front, pump.rxLevel);
        V34ListenForMp(pump, V34DecisionDevice::FOUR_POINTS);
        V34SetCarrierLoop(pump, Stage::COARSEST, Stage::FROZEN);
        pump.retrainAccumulator = 0;
        pump.rxChain.handler = nullptr;
    } else if (pump.rxChain.Due()) {
        RaiseTimeout(pump);
    }
}

void V34RenegWaitS(V34DataPumpState& pump)
{
    if (V34AwaitS(pump, S_BATCHES))
        pump.rxChain.handler = V34RenegWaitSBar;
    else if (pump.rxChain.Due())
        RaiseTimeout(pump);
}

void LeaveDataMode(V34DataPumpState& pump)
{
    DpReportCircuit(Circuit::CTS, false);
    pump.renegotiateRequest = false;
    pump.consecutiveCount = 0;
    V34RxFreezeAdaptation(pump.rx);
    V34RxResetJitterCanceller(pump.rx.carrier);
    V34RxResetDecision(pump.rx);
    V34RxResetBitSink(pump.rx.bits);
    // Started from the receiver, S begins with the tick that is counted first.
    V34SendS(pump);
    pump.txChain.Start(V34RenegSendS, V34_BATCH_SYMBOLS + S_SYMBOLS);
}

} // namespace

void V34StartRenegotiation(V34DataPumpState& pump)
{
    LeaveDataMode(pump);
    pump.initiatedRenegotiation = true;
    pump.rxChain.Start(V34RenegWaitS, V34MpTimeout(pump) + S_SYMBOLS + S_BAR_SYMBOLS);
    V34EnterEchoOffMode(pump);
}

void V34RemoteRenegotiation(V34DataPumpState& pump)
{
    if (!pump.seen.s)
        return pump.rxChain.Start(V34DataModeMonitor);
    DpSendEvent(Status::REMOTE_RENEGOTIATION);
    V34HoldRateIfFallingBack(pump);
    LeaveDataMode(pump);
    V34RxSearchReversal(pump.rx);
    pump.rxChain.Start(V34RenegWaitSBar, S_BAR_TIMEOUT);
}
