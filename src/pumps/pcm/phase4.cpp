// Phase 4 as the receiver goes through it (V.90 clause 9.4.2): R, then TRN2d, on which it settles and measures the
// line, and at last Ed. The exchange of parameters in between belongs to each variant.
#include "pumps/pcm/control.h"

#include "pumps/pcm/front_end.h"
#include "pumps/pcm/line_library.h"
#include "pumps/pcm/receiver.h"

namespace {

// Times from the end of R-bar.
constexpr int SETTLED = 96;
constexpr int BASELINE_TAKEN = 600;
constexpr int PREDICTOR_TRAINED = 5600;
constexpr int ERROR_KNOWN = 8000;
constexpr int PARAMETERS_DUE = 12000;

constexpr int SLOW_MSE_SHIFT = 6;
constexpr int ED_FRAMES = 2;

/// Returns whether the block decoded well enough to adapt on.
bool AdaptEqualiser(PcmPumpState& p)
{
    if (p.seen.fallbackRequest) {
        PcmDisableRxTracking();
        return false;
    }
    PcmReceiverState& receiver = PcmReceiver();
    receiver.equaliserStep = 2;
    receiver.measureError = true;
    return true;
}

void AverageError(PcmPumpState& p)
{
    PcmTrackTrn2d(p);
    if (p.rx.count < ERROR_KNOWN)
        return;
    p.downstream.decoder.mseShift = SLOW_MSE_SHIFT;
    p.rx.handler = p.variant->sendParameters;
    p.rx.deadline = PARAMETERS_DUE;
}

void TrainPredictor(PcmPumpState& p)
{
    PcmReceiverState& receiver = PcmReceiver();
    receiver.predictorOn = AdaptEqualiser(p);
    if (receiver.predictorOn)
        PcmSetTimingStep(p, 2);
    if (p.rx.count < PREDICTOR_TRAINED)
        return;
    PcmReportSnr();
    receiver.predictorOn = false;
    PcmCheckErrorBaseline();
    p.downstream.decoder.mseAverage = 0;
    p.downstream.decoder.slicer.feedback = receiver.predictor;
    p.rx.handler = AverageError;
}

void TakeBaseline(PcmPumpState& p)
{
    AdaptEqualiser(p);
    if (p.rx.count < BASELINE_TAKEN)
        return;
    PcmReportSnr();
    PcmSaveErrorBaseline();
    p.rx.handler = TrainPredictor;
}

void Settle(PcmPumpState& p)
{
    if (p.rx.count <= SETTLED)
        return;
    PcmFrontEnd().interpolateEchoReference = PcmReceiver().ieecOn = p.Has(PcmOption::IEEC);
    if (!p.variant->pcmUpstream) {
        p.flags.frameReceived = false;
        V34RxSelectPatternDetector(p.downstream.sink);
    }
    p.rx.handler = TakeBaseline;
}

void RBarWait(PcmPumpState& p)
{
    if (p.seen.rBarSeen)
        PcmTakeRBar(p);
    else if (p.rx.Expired())
        PcmRaiseException(p, p.variant->noR);
}

void RWait(PcmPumpState& p)
{
    if (p.seen.rSeen) {
        DpSendTrainingEvent(Training::R_DETECTED);
        if (p.variant->pcmUpstream)
            V92AnswerR(p);
        p.rx.handler = RBarWait;
    }
    RBarWait(p);
}

} // namespace

void PcmAwaitR(PcmPumpState& p, int deadline)
{
    PcmStartRDetector(p.downstream.sink);
    PcmStartThreeLevelReceiverPlain(p.downstream.training, p.network.law, p.call.trainingUcode);
    p.downstream.receiver = DownstreamReceiver::THREE_LEVEL;
    p.rx.Enter(RWait, deadline);
}

void PcmRestartDecoder(PcmPumpState& p, const PcmFrame& cp, int symbols, bool data)
{
    const PcmReceiverState& receiver = PcmReceiver();
    // CP's points lie so close together that a plain slicer would slip, and its feedback would not recover.
    const bool tight = &cp == &p.cpFrame;
    PcmRealign(p, symbols);
    PcmStartDataDecoder(
        p.downstream.decoder, p.network,
        {.cp = cp.Body(),
         .framePhase = p.framePhase,
         .recentSymbols = std::span{receiver.decisions16}.first(BLOCK_SAMPLES - symbols).last(PARTIAL_RESPONSE_MEMORY),
         .feedback = tight ? receiver.predictor : PcmFeedbackPair{},
         .sequenceSearch = tight,
         .patternArmed = data,
         .descramblerSeed = p.flags.endDescramblerState,
         .levelScale = p.levelScale,
         .window = data ? MAX_SEARCH_WINDOW : 0, // the end of Ed must be known in the block that holds it
         .eventHandler = PcmHandleControlMessage});
    p.downstream.decoder.alternatePatterns = p.variant->pcmUpstream;
    p.downstream.receiver = DownstreamReceiver::DECODER;
    DpReportMeasurement(Measurement::SHAPING_BITS, cp.ShapingBits());
}

void PcmTakeRBar(PcmPumpState& p)
{
    DpSendTrainingEvent(Training::R_BAR_DETECTED);
    PcmRxSetHandlersData();
    PcmDisableRxTracking();
    PcmArmRemoteRetrain(p, true);
    V34RxResetBitSink(p.downstream.sink);
    PcmRestartDecoder(p, p.cptFrame, p.flags.rBarAlignment, false);
    p.rx.Enter(Settle);
    if (p.variant->pcmUpstream)
        PcmArmVariableFrameDetector(p.downstream.sink, p.frameBuffer);
    else
        V90AnswerRBar(p);
}

void PcmTrackTrn2d(PcmPumpState& p)
{
    if (!AdaptEqualiser(p))
        return;
    PcmSetTimingStep(p, 2);
    if (p.Has(PcmOption::IEEC))
        PcmReceiver().ieecStep = 3;
}

void PcmAwaitEd(PcmPumpState& p, int frameBits)
{
    // Frames are filled up to whole data frames, and to no fewer than two.
    const int unit = p.downstream.decoder.demapper.FrameBits();
    p.downstream.sink.frames.afterFrameSkip = std::max((frameBits + unit) / unit, 2) * unit - frameBits;
    PcmArmZeroRunSearch(p.downstream.sink, ED_FRAMES * unit);
    p.flags.primeReceived = p.flags.endSeen = false;
}

void PcmStartRxDataMode(PcmPumpState& p)
{
    p.rxRateIndex = PcmCpRateIndex(p.cpFrame, p.variant->pcmUpstream);
    PcmReportSnr();
    PcmDisableRxTracking();
    const int framesAfter = p.flags.endAlignment / p.downstream.decoder.demapper.FrameBits();
    PcmRestartDecoder(p, p.cpFrame, framesAfter * PCM_INTERVALS, true);

    V34RxSelectDataSink(p.downstream.sink);
    PcmLineLibrary().remoteRetrainMarker = 1;
    p.ecStarted = false;
    p.rx.Enter(PcmDataStart);
    DpSendEvent(Status::RX_DATA_MODE, p.receiverMode.reduced);
    DpSendEvent(Status::RX_RATE, RATE_PCM | DownstreamRateBit(p.rxRateIndex));
}
