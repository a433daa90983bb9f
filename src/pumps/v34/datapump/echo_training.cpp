// The echo cancellers' training in phase 3, on this modem's own PP and TRN while the far modem is silent.
#include "pumps/v34/datapump/steps.h"
#include "signal/dsp/scalar.h"

namespace {

using namespace V34ReceiverOption;

constexpr uint32_t ANY_NEAR = NEAR_CANCELLER | MAIN_NEAR_CANCELLER;
constexpr uint32_t ANY_FAR = FAR_CANCELLER | MAIN_FAR_CANCELLER;
/// The far signal must stand this far above what the cancellers leave.
constexpr int LEAST_SIGNAL_TO_ECHO = 7 * UNITS_PER_DB;

// Symbols. The first two double for the long canceller.
constexpr int FIRST_STEP = 300, LATER_STEP = 400;
constexpr int WINDOW_SETTLING = 128, FAR_MEASUREMENT = 256;
// Since the far echo first came back: the fine steps begin, and the far canceller is judged for the last time.
constexpr int FINE_STEPS_MS = 1200, FAR_VERDICT_MS = 1600;

int32_t Stretched(const V34DataPumpState& pump, int symbols)
{
    return pump.rx.front.longEcho ? 2 * symbols : symbols;
}

/// Lets the cancellers that `wanted` and the options both name learn at this stage, and freezes the others.
void Adapt(V34DataPumpState& pump, uint32_t wanted, Stage stage)
{
    const uint32_t options = pump.receiverOptions & wanted;
    V34EcAdaptNear(pump.rx.front, options & ANY_NEAR ? stage : Stage::FROZEN);
    V34EcAdaptFar(pump.rx.front, options & ANY_FAR ? stage : Stage::FROZEN);
}

void AdaptMain(V34DataPumpState& pump, Stage stage)
{
    Adapt(pump, MAIN_NEAR_CANCELLER | MAIN_FAR_CANCELLER, stage);
    V34SetFarEchoLoop(pump, stage, stage);
}

/// Gives up one of the far canceller's two options unless it gains more than `margin`, and measures afresh.
void CheckFarCanceller(V34DataPumpState& pump, uint32_t option, int margin, Training report)
{
    V34FrontEnd& front = pump.rx.front;
    if (front.farEcho.adaptOn && pump.receiverOptions & option && pump.receiverOptions & DROP_USELESS &&
        !V34EcFarImproves(front, margin)) {
        pump.receiverOptions &= ~option;
        DpSendTrainingEvent(report);
    }
    if (!(pump.receiverOptions & ANY_FAR))
        front.farEcho.cancelOn = front.farEcho.adaptOn = false;
    V34EcStartFarMeasure(front);
}

void V34Phase3EcWait(V34DataPumpState& pump)
{
    if (pump.rxChain.Due())
        V34Phase3TxSendJ(pump);
}

void V34Phase3EcCheckMainFar(V34DataPumpState& pump)
{
    if (!pump.rxChain.Due())
        return;
    V34EcLogMainTaps(pump.rx.front);
    CheckFarCanceller(pump, MAIN_FAR_CANCELLER, UNITS_PER_DB, Training::FAR_CANCELLER_OFF);
    AdaptMain(pump, Stage::FINE);
    pump.rxChain.Extend(V34Phase3EcWait, FAR_MEASUREMENT);
}

void V34Phase3EcStage2(V34DataPumpState& pump)
{
    if (!pump.rxChain.Due())
        return;
    CheckFarCanceller(pump, FAR_CANCELLER, 0, Training::PRELIMINARY_FAR_CANCELLER_OFF);
    AdaptMain(pump, Stage::FINE);
    pump.rxChain.Continue(V34Phase3EcCheckMainFar, pump.delayA + pump.Symbols(FAR_VERDICT_MS));
}

void V34Phase3EcStage3(V34DataPumpState& pump)
{
    if (!pump.rxChain.Due())
        return;
    V34EcStartFarMeasure(pump.rx.front);
    AdaptMain(pump, Stage::COARSE);
    pump.rxChain.Continue(V34Phase3EcStage2,
                          std::max(pump.delayA + pump.Symbols(FINE_STEPS_MS), pump.rxChain.time + FAR_MEASUREMENT));
}

/// The band edges, where the reference is weak, need a second spell of large steps.
void V34Phase3EcStage4(V34DataPumpState& pump)
{
    if (!pump.rxChain.Due())
        return;
    CheckFarCanceller(pump, FAR_CANCELLER, 0, Training::PRELIMINARY_FAR_CANCELLER_OFF);
    AdaptMain(pump, Stage::COARSEST);
    pump.rxChain.Extend(V34Phase3EcStage3, LATER_STEP + FIRST_STEP);
}

void V34Phase3EcMeasure(V34DataPumpState& pump)
{
    if (!pump.rxChain.Due())
        return;
    V34FrontEnd& front = pump.rx.front;
    DpReportMeasurement(Measurement::NEAR_ECHO_LEVEL, EchoLevelBelowReference(front.levels.input));
    DpReportMeasurement(Measurement::FAR_ECHO_LEVEL, EchoResidualBelowReference(front.levels));
    if (V34RxGetEchoSnr(pump) < LEAST_SIGNAL_TO_ECHO)
        return V34RaiseRetrain(pump, Exception::CALL_RETRAIN, Exception::ANSWER_RETRAIN);

    if (pump.receiverOptions & NEAR_WINDOW)
        V34EcChooseNearWindow(front);
    if (pump.receiverOptions & FAR_WINDOW)
        V34EcChooseFarWindow(front);
    V34EcLogPreliminaryTaps(front);
    V34EcStartFarMeasure(front);
    pump.rxChain.Extend(V34Phase3EcStage4, WINDOW_SETTLING + FAR_MEASUREMENT);
}

void V34Phase3EcStep3(V34DataPumpState& pump)
{
    if (!pump.rxChain.Due())
        return;
    Adapt(pump, ANY_NEAR | ANY_FAR, Stage::FINE);
    pump.rxChain.Extend(V34Phase3EcMeasure, Stretched(pump, LATER_STEP));
}

void V34Phase3EcStep2(V34DataPumpState& pump)
{
    if (!pump.rxChain.Due())
        return;
    Adapt(pump, ANY_NEAR | ANY_FAR, Stage::COARSE);
    pump.rxChain.Extend(V34Phase3EcStep3, Stretched(pump, LATER_STEP));
}

void V34Phase3EcFarStart(V34DataPumpState& pump)
{
    if (!pump.rxChain.Due())
        return;
    Adapt(pump, ANY_NEAR | ANY_FAR, Stage::COARSEST);
    V34SetFarEchoLoop(pump, Stage::COARSEST, Stage::COARSEST);
    pump.rxChain.Extend(V34Phase3EcStep2, Stretched(pump, FIRST_STEP));
}

} // namespace

void V34Phase3EcStart(V34DataPumpState& pump)
{
    if (!pump.rxChain.Due())
        return;
    Adapt(pump, ANY_NEAR, Stage::COARSEST);
    pump.rxChain.Start(V34Phase3EcFarStart, pump.delayA + Stretched(pump, FIRST_STEP));
}
