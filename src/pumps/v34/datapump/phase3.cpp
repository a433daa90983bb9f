// Phase 3 (V.34 clause 11.3). The modems take turns, the answering one first: while one sends S, S-bar, PP, TRN and J
// and learns its echo, the other is silent and trains its equaliser.
#include "base/core.h"
#include "pumps/v34/datapump/rates.h"
#include "pumps/v34/datapump/steps.h"

namespace {

using namespace V34ReceiverOption;

constexpr int S_BATCHES = 3;
constexpr int LEAST_SNR_DB = 7;
/// Symbols of TRN that are taken as known, and after which the equaliser must have settled.
constexpr int KNOWN_TRN = 512, SETTLED_TRN = 1024;
/// The far modem falls silent within this many symbols of PP, and the delay.
constexpr int SILENCE_AWAITED = 128;
/// J needs the round trip, less this, before the far modem can answer it.
constexpr int J_MARGIN = 64;
constexpr int S_AFTER_MD = 256;
constexpr int32_t LEAST_JITTER_BENEFIT = 200;

/// The answering modem's silence after INFO1a, less what phase 2 has already kept.
constexpr int OPENING_SILENCE_MS = 50;
/// How long the far modem may take to start S, and then to reach J.
constexpr int TURN_TIMEOUT_MS = 2800;
/// How long this modem goes on listening to J, and how long it waits for the answer to its own.
constexpr int J_HEARD_MS = 400, J_ANSWER_MS = 800;

void V34Phase3WaitS(V34DataPumpState& pump);

// Sending.

void V34Phase3TxSendPP(V34DataPumpState& pump)
{
    if (!pump.txChain.Due())
        return;
    V34SendTrn(pump, false);
    pump.txChain = {};
}

void V34Phase3TxSendSBar(V34DataPumpState& pump)
{
    if (!pump.txChain.Due())
        return;
    V34TxLoadPattern(pump.tx.bits, 8 * Count(PATTERN_PP), PATTERN_PP);
    V34TxUseFourPointTrainingB(pump.tx.mapper);
    pump.txChain.Start(V34Phase3TxSendPP, PP_SYMBOLS);
    pump.rxChain.Start(V34Phase3EcStart, (pump.Calling() ? pump.delayA : pump.delayB) + SILENCE_AWAITED);
}

void V34Phase3TxSendS(V34DataPumpState& pump)
{
    if (!pump.txChain.Due())
        return;
    V34SendSBar(pump);
    pump.txChain.Start(V34Phase3TxSendSBar, S_BAR_SYMBOLS);
}

void V34Phase3TxStart(V34DataPumpState& pump)
{
    if (!pump.txChain.Due())
        return;
    V34SendS(pump);
    pump.txChain.Start(V34Phase3TxSendS, S_SYMBOLS);
}

void V34Phase3EndOwnTraining(V34DataPumpState& pump)
{
    if (pump.rxChain.time < pump.delayA - J_MARGIN)
        return;
    V34EcAdaptNear(pump.rx.front, Stage::FROZEN);
    V34EcAdaptFar(pump.rx.front, Stage::FROZEN);
    V34SetFarEchoLoop(pump, Stage::FROZEN, Stage::FROZEN);
    if (pump.Calling())
        V34Phase3Finish(pump);
    else
        pump.rxChain.handler = V34Phase3WaitS;
}

// Receiving.

void V34Phase3AfterJ(V34DataPumpState& pump)
{
    if (!pump.rxChain.Due())
        return;
    V34LogTaps(pump);
    V34ReportLine(pump);
    const V34JitterCanceller& jitter = pump.rx.carrier.jitter;
    if (jitter.enabled && pump.receiverOptions & DROP_USELESS && jitter.benefit < LEAST_JITTER_BENEFIT) {
        pump.receiverOptions &= ~JITTER_CANCELLER;
        DpSendTrainingEvent(Training::JITTER_CANCELLER_OFF);
    }
    V34RxResetJitterCanceller(pump.rx.carrier);
    pump.retrainDetectArmed = false;
    V34RxFreezeAdaptation(pump.rx);

    if (pump.Calling()) {
        V34RxResetDecision(pump.rx);
        pump.rxChain = {};
        pump.txChain.Start(V34Phase3TxStart);
    } else {
        V34Phase4AnswerStart(pump);
    }
}

void V34Phase3WaitJ(V34DataPumpState& pump)
{
    if (pump.j4Seen || pump.j16Seen) {
        pump.remoteWants16Point = pump.j16Seen;
        pump.jPrimeSeen = false;
        DpSendTrainingEvent(pump.j16Seen ? Training::J16_DETECTED : Training::J4_DETECTED);
        if (pump.Calling())
            V34RxResetBitSink(pump.rx.bits);
        pump.rxChain.Start(V34Phase3AfterJ, pump.Symbols(J_HEARD_MS) - 2 * V34_BATCH_SYMBOLS);
    } else if (pump.rxChain.Due()) {
        V34RaiseRetrain(pump, Exception::CALL_PHASE3_TIMEOUT, Exception::ANSWER_NO_J);
    }
}

void V34Phase3RxTrnCheck(V34DataPumpState& pump)
{
    if (pump.rxChain.time < SETTLED_TRN && !pump.j4Seen && !pump.j16Seen)
        return;
    V34ReportTimingOffset(pump);
    V34ReportSnr(pump);
    if (!V34CheckSnr(pump, LEAST_SNR_DB))
        return;
    pump.rx.equaliserStage = Stage::FINE;
    V34SetTimingLoop(pump, Stage::COARSE);
    V34RxJitterEnable(pump);
    pump.rxChain.handler = V34Phase3WaitJ;
}

void V34Phase3RxTrn(V34DataPumpState& pump)
{
    if (!pump.rxChain.Due())
        return;
    V34ReportTimingOffset(pump);
    V34ReportSnr(pump);
    V34LogTaps(pump);
    V34RxUseDecisions(pump.rx, V34DecisionDevice::FOUR_POINTS);
    V34RxSelectJDetector(pump.rx.bits);
    pump.j4Seen = pump.j16Seen = false;
    constexpr int ALREADY_RECEIVED = PP_SYMBOLS + J_MARGIN;
    pump.rxChain.Continue(V34Phase3RxTrnCheck,
                          pump.Symbols(TURN_TIMEOUT_MS) + (pump.Calling() ? 1 : 2) * pump.delayA - ALREADY_RECEIVED);
}

void V34Phase3RxTrnStart(V34DataPumpState& pump)
{
    if (!pump.rxChain.Due())
        return;
    V34ReportTimingOffset(pump);
    V34ReportSnr(pump);
    V34MeasureLevel(pump);
    pump.rx.equaliserStage = Stage::COARSE;
    V34SetTimingLoop(pump, Stage::COARSEST);
    V34RxUseDecisions(pump.rx, V34DecisionDevice::TRN_REFERENCE);
    pump.rxChain.Start(V34Phase3RxTrn, KNOWN_TRN);
}

void V34Phase3RxPP(V34DataPumpState& pump)
{
    if (!pump.rxChain.Due())
        return;
    V34RxAcquirePp(pump.rx);
    pump.rx.equaliserStage = Stage::COARSEST;
    V34SetCarrierLoop(pump, Stage::COARSE, Stage::COARSE);
    pump.retrainDetectArmed = true;
    pump.rxChain.Continue(V34Phase3RxTrnStart, PP_SYMBOLS);
}

/// MD, which the far modem may send for its own echo canceller, is followed by a second S.
void V34Phase3WaitDelayC(V34DataPumpState& pump)
{
    if (!pump.rxChain.Due())
        return;
    pump.delayC = 0;
    pump.rxChain.Start(V34Phase3WaitS, S_AFTER_MD);
}

void CheckSDeadline(V34DataPumpState& pump)
{
    if (pump.rxChain.Due())
        V34RaiseRetrain(pump, Exception::CALL_PHASE3_TIMEOUT, Exception::ANSWER_NO_S);
}

void V34Phase3WaitSBar(V34DataPumpState& pump)
{
    if (!pump.seen.sBar)
        return CheckSDeadline(pump);
    DpSendTrainingEvent(Training::S_BAR_DETECTED);
    if (pump.delayC != 0)
        return pump.rxChain.Start(V34Phase3WaitDelayC, pump.delayC);
    V34MeasureLevel(pump);
    DpReportMeasurement(Measurement::DC_OFFSET, CoreGetRxDcOffset());
    V34RxExpectPp(pump.rx, pump.sBarTiming);
    pump.rxChain.Start(V34Phase3RxPP, V34_PP_ACQUISITION);
}

void V34Phase3WaitS(V34DataPumpState& pump)
{
    if (!V34AwaitS(pump, S_BATCHES))
        return CheckSDeadline(pump);
    V34SendSilence(pump);
    pump.rxChain.handler = V34Phase3WaitSBar;
}

} // namespace

void V34Phase3Begin(V34DataPumpState& pump)
{
    pump.rxChain = {};
    if (pump.callFunction & CallFunction::FORCED)
        V34StartUntrainedData(pump);
    else if (pump.Calling())
        pump.rxChain.Start(V34Phase3WaitS, pump.Symbols(TURN_TIMEOUT_MS));
    else
        pump.txChain.Start(V34Phase3TxStart, pump.Symbols(OPENING_SILENCE_MS - pump.trainingRecord->info0Lead));
}

void V34Phase3TxSendJ(V34DataPumpState& pump)
{
    pump.use16PointTrn = pump.modeOptions & ModeOption::V34_16_POINT_TRN;
    V34TxLoadPattern(pump.tx.bits, pump.use16PointTrn ? PATTERN_J16 : PATTERN_J4);
    V34TxEnableTrainingHook(pump.tx.mapper);
    pump.rxChain.Start(V34Phase3EndOwnTraining, pump.delayA + pump.Symbols(J_ANSWER_MS));
}
