// Phase 4 (V.34 clause 11.4): both modems send TRN at once, exchange MP and MP', and enter data mode behind E. A rate
// renegotiation joins it at TRN.
#include "pumps/v34/datapump/rates.h"
#include "pumps/v34/datapump/steps.h"

namespace {

constexpr int S_BATCHES = 3;
constexpr int LEAST_SNR_DB = 7, LEAST_16_POINT_SNR_DB = 12;

// Symbols of TRN sent.
constexpr int TRN_BEFORE_LEARNING = 256, TRN_SYMBOLS = 768;
// Symbols received since S-bar: a change of timing has left the equaliser, the carrier is found, all is steady.
constexpr int TIMING_SETTLED = 80, CARRIER_FOUND = 240, TRN_STEADY = 512;
constexpr int LEAST_MP_PRIME_SYMBOLS = 96;

// Since this modem's TRN began: the loops narrow, the equaliser is trimmed, MP is sent, the far modem's MP is taken.
constexpr int FINE_LOOPS_MS = 500, EQUALISER_LENGTH_MS = 1000, MP_MS = 1500, MP_EXCHANGE_MS = 1800;
/// In place of MP_MS, at the modem that asked for a renegotiation.
constexpr int INITIATOR_MP_MS = 1300;
/// Beyond the round trip and the time that the caller takes to recognise S.
constexpr int J_PRIME_TIMEOUT_MS = 100;

// The exchange of MP and E.

void V34Phase4TxStartData(V34DataPumpState& pump)
{
    if (!pump.sequenceStarted)
        return;
    pump.txChain = {};
    V34StartTxDataMode(pump);
}

void V34Phase4TxQueueE(V34DataPumpState& pump)
{
    if (!pump.sequenceStarted || !pump.txChain.Due())
        return;
    pump.sequenceStarted = false;
    V34TxQueueSequenceAligned(pump.tx.bits, E_BITS, PATTERN_E);
    pump.txChain.Start(V34Phase4TxStartData);
}

void V34Phase4EnterDataMode(V34DataPumpState& pump)
{
    DpSendTrainingEvent(Training::E_DETECTED);
    if (!V34StartRxDataMode(pump))
        return;
    V34LogTaps(pump);
    V34RxDataModeAdaptation(pump);
    V34StartSupervision(pump);
    pump.rxChain.Start(V34DataModeMonitor);
}

void RaiseNoMp(V34DataPumpState& pump)
{
    V34RaiseRetrain(pump, Exception::CALL_NO_MP, Exception::ANSWER_NO_MP);
}

void V34Phase4WaitE(V34DataPumpState& pump)
{
    if (pump.eSeen)
        V34Phase4EnterDataMode(pump);
    else if (pump.rxChain.Due())
        RaiseNoMp(pump);
}

void V34Phase4WaitMpPrime(V34DataPumpState& pump)
{
    if (!pump.mpAckReceived && !pump.eSeen) {
        if (pump.rxChain.Due())
            V34AsksCleardown(pump.remoteMp) ? V34Cleardown(pump, Status::REMOTE_CLEARDOWN) : RaiseNoMp(pump);
        return;
    }
    if (pump.mpAckReceived)
        DpReportTrainingData(Training::MP_PRIME_DETECTED, &pump.remoteMp);
    V34SelectDataRates(pump, pump.remoteMp.Get(MpField::CALL_TO_ANSWER_RATE),
                       pump.remoteMp.Get(MpField::ANSWER_TO_CALL_RATE));
    if (V34CheckCleardownMp(pump))
        return;
    pump.txChain.Start(V34Phase4TxQueueE, pump.eSeen ? LEAST_MP_PRIME_SYMBOLS : 0);
    pump.rxChain.handler = V34Phase4WaitE;
    V34Phase4WaitE(pump);
}

void V34SendMp(V34DataPumpState& pump, Training report)
{
    V34QueueMp(pump.tx.bits, pump.localMp);
    pump.sequenceStarted = false;
    DpReportTrainingData(report, &pump.localMp);
}

void V34Phase4WaitMp(V34DataPumpState& pump)
{
    if (!pump.mpReceived) {
        if (pump.rxChain.Due())
            pump.cleardownRequest ? V34Cleardown(pump, Status::CLEARDOWN) : RaiseNoMp(pump);
        return;
    }
    DpReportTrainingData(Training::MP_DETECTED, &pump.remoteMp);
    V34ReportSnr(pump);
    pump.eSeen = false;
    pump.localMp.words[0] |= MpField::ACKNOWLEDGE;
    V34SendMp(pump, Training::MP_PRIME_SENT);
    V34AgreeExtensions(pump);
    pump.rxChain.handler = V34Phase4WaitMpPrime;
}

// TRN, timed by the transmitter.

void V34Phase4TxMpWait(V34DataPumpState& pump)
{
    if (!pump.txChain.Due())
        return;
    pump.txChain = {};
    pump.rxChain.Continue(V34Phase4WaitMp, V34MpTimeout(pump));
}

void V34Phase4TxSendMp(V34DataPumpState& pump)
{
    if (!pump.txChain.Due() || !V34CheckSnr(pump, pump.use16PointTrn ? LEAST_16_POINT_SNR_DB : LEAST_SNR_DB) ||
        !V34CheckSymbolRateCarries(pump))
        return;
    pump.rx.predictor.enabled = false;
    V34BuildMp(pump);
    V34SendMp(pump, Training::MP_SENT);
    V34ReportLine(pump);
    DpReportMeasurement(Measurement::SIGNAL_TO_ECHO, V34RxGetEchoSnr(pump));
    pump.txChain.Continue(V34Phase4TxMpWait, pump.Symbols(MP_EXCHANGE_MS));
}

void V34Phase4TxEqLength(V34DataPumpState& pump)
{
    if (!pump.txChain.Due())
        return;
    if (pump.modeOptions & ModeOption::V34_SHORTEN_EQUALISER && !pump.echoOffMode)
        V34ShortenEqualiser(pump, false);
    pump.rx.equaliserStage = Stage::FINE;
    pump.txChain.Continue(V34Phase4TxSendMp, pump.Symbols(pump.initiatedRenegotiation ? INITIATOR_MP_MS : MP_MS));
}

void V34Phase4TxPreMp(V34DataPumpState& pump)
{
    if (!pump.txChain.Due())
        return;
    V34ReportSnr(pump);
    V34RxJitterEnable(pump);
    V34SetTimingLoop(pump, Stage::FINE);
    V34SetCarrierLoop(pump, Stage::FINE, Stage::FINE);
    V34SetFarEchoLoop(pump, Stage::FINE, Stage::FINE);
    V34SetEchoTracking(pump, Stage::FINE);
    pump.rx.predictor = {.enabled = true, .level = pump.rx.errorLevel};
    pump.txChain.Continue(V34Phase4TxEqLength, pump.Symbols(EQUALISER_LENGTH_MS));
}

void V34Phase4TxTrnEnd(V34DataPumpState& pump)
{
    if (!pump.txChain.Due())
        return;
    V34TxEnableTrainingHook(pump.tx.mapper);
    V34TxLoadPattern(pump.tx.bits, PATTERN_S);
    pump.txChain.Continue(V34Phase4TxPreMp, pump.Symbols(FINE_LOOPS_MS));
}

// The answering modem's way in: its receiver has been on the caller's J all along.

void V34Phase4WaitJPrime(V34DataPumpState& pump)
{
    if (pump.jPrimeSeen) {
        DpSendTrainingEvent(Training::J_PRIME_DETECTED);
        V34ListenForMp(pump, pump.use16PointTrn ? V34DecisionDevice::SIXTEEN_POINTS : V34DecisionDevice::FOUR_POINTS);
        pump.rxChain.handler = nullptr;
    } else if (pump.rxChain.Due()) {
        V34RaiseRetrain(pump, Exception::ANSWER_NO_J_PRIME, Exception::ANSWER_NO_J_PRIME);
    }
}

void V34Phase4TxStartTrn(V34DataPumpState& pump)
{
    V34SendTrn(pump, pump.remoteWants16Point);
    pump.txChain.Start(V34Phase4TxTrn);
}

void V34Phase4TxSendSBar(V34DataPumpState& pump)
{
    if (!pump.txChain.Due())
        return;
    V34Phase4TxStartTrn(pump);
    pump.rxChain.Start(V34Phase4WaitJPrime, pump.Symbols(J_PRIME_TIMEOUT_MS) + pump.delayA + S_SYMBOLS);
}

void V34Phase4TxSendS(V34DataPumpState& pump)
{
    if (!pump.txChain.Due())
        return;
    V34SendSBar(pump);
    DpReportCircuit(Circuit::DSR, true);
    pump.txChain.Start(V34Phase4TxSendSBar, S_BAR_SYMBOLS);
}

// The calling modem's way in: its receiver has heard nothing for seconds, and must find timing and carrier again.

void V34Phase4RxTrnEnd(V34DataPumpState& pump)
{
    if (!pump.rxChain.Due())
        return;
    if (pump.use16PointTrn)
        V34RxUseDecisions(pump.rx, V34DecisionDevice::SIXTEEN_POINTS);
    pump.rxChain.handler = nullptr;
}

void V34Phase4RxTrn(V34DataPumpState& pump)
{
    if (!pump.rxChain.Due())
        return;
    V34ReportTimingOffset(pump);
    V34SetTimingLoop(pump, Stage::FINE);
    V34SetCarrierLoop(pump, Stage::COARSE, Stage::FINE);
    pump.rxChain.Continue(V34Phase4RxTrnEnd, TRN_STEADY);
}

void V34Phase4RxTrnStart(V34DataPumpState& pump)
{
    if (!pump.rxChain.Due())
        return;
    V34ListenForMp(pump, pump.use16PointTrn ? V34DecisionDevice::SIXTEEN_POINT_RINGS : V34DecisionDevice::FOUR_POINTS);
    V34SetCarrierLoop(pump, Stage::COARSEST, Stage::FROZEN);
    pump.rxChain.Continue(V34Phase4RxTrn, CARRIER_FOUND);
}

void V34Phase4WaitSBar(V34DataPumpState& pump)
{
    if (pump.seen.sBar) {
        DpSendTrainingEvent(Training::S_BAR_DETECTED);
        V34RxRegainTiming(pump.rx, pump.sBarTiming);
    } else if (!pump.rxChain.Due()) {
        return;
    }
    V34RxSearchReversal(pump.rx, false);
    pump.rxChain.Start(V34Phase4RxTrnStart, TIMING_SETTLED);
}

void V34Phase4TxSendJPrime(V34DataPumpState& pump)
{
    constexpr uint8_t J_PRIME[] = {PATTERN_J_PRIME & 0xFF, PATTERN_J_PRIME >> 8};
    V34TxQueueSequenceAligned(pump.tx.bits, 8 * Count(J_PRIME), J_PRIME);
    DpReportCircuit(Circuit::DSR, true);
    pump.txChain.Start(V34Phase4TxStartTrn);
}

void V34Phase4WaitS(V34DataPumpState& pump)
{
    if (V34AwaitS(pump, S_BATCHES)) {
        pump.rxChain.Start(V34Phase4WaitSBar, S_SYMBOLS);
        pump.txChain.Start(V34Phase4TxSendJPrime);
    } else if (pump.rxChain.Due()) {
        V34RaiseRetrain(pump, Exception::CALL_NO_PHASE4_S, Exception::CALL_NO_PHASE4_S);
    }
}

void ReportPhase4()
{
    DpSendTrainingEvent(Training::PHASE3_FINISHED);
    DpSendTrainingEvent(Training::PHASE4_STARTED);
}

} // namespace

void V34Phase4AnswerStart(V34DataPumpState& pump)
{
    V34SetTimingLoop(pump, Stage::FINE);
    V34SetCarrierLoop(pump, Stage::COARSE, Stage::FINE);
    ReportPhase4();
    pump.rxChain = {};
    // Started from the receiver, S begins with the tick that is counted first.
    V34SendS(pump);
    pump.txChain.Start(V34Phase4TxSendS, V34_BATCH_SYMBOLS + S_SYMBOLS);
}

void V34Phase3Finish(V34DataPumpState& pump)
{
    ReportPhase4();
    V34EcLogMainTaps(pump.rx.front);
    pump.rxChain.handler = V34Phase4WaitS;
}

void V34Phase4TxTrn(V34DataPumpState& pump)
{
    if (pump.txChain.time < TRN_BEFORE_LEARNING || pump.rxChain.handler)
        return;
    V34ReportSnr(pump);
    pump.rx.equaliserStage = Stage::COARSE;
    V34SetTimingLoop(pump, Stage::COARSE);
    V34SetCarrierLoop(pump, Stage::COARSE, Stage::FINE);
    V34SetFarEchoLoop(pump, Stage::COARSE, Stage::FINE);
    V34SetEchoTracking(pump, Stage::COARSE);
    pump.mpReceived = pump.mpAckReceived = false;
    pump.txChain.Continue(V34Phase4TxTrnEnd, TRN_SYMBOLS);
}
