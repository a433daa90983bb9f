// The supervision of data mode: falling back and forward, carrier loss, and the requests of either end.
#include "pumps/pcm/control.h"

#include "pumps/pcm/receiver.h"

namespace {

constexpr int REPORT_INTERVAL = 30 * CODEC_RATE_HZ;
constexpr int CARRIER_WAIT = CODEC_RATE_HZ;
constexpr int R_BAR_WAIT = CODEC_RATE_HZ / 2;

// Scattered bad blocks count against the rate too: each window that has one adds to a score that leaks away.
constexpr int QUALITY_WINDOW_BLOCKS = 32;
constexpr int BAD_WINDOW_SCORE = 20;
constexpr int FALLBACK_SCORE = 400;

// In blocks: how long the decoder must ask for another rate without a break.
constexpr int FIRST_FALLBACK_HOLD = 166;
constexpr int FALLBACK_HOLD = 333;
constexpr int FIRST_FALLFORWARD_HOLD = 1660;
constexpr int FALLFORWARD_HOLD = 40;
/// After a fall forward that gained nothing; it doubles with each further one.
constexpr int FUTILE_FALLFORWARD_HOLD = 32000;

/// After so many fallbacks, down at this rate, only a retrain can help.
constexpr int HOPELESS_FALLBACKS = 3;
constexpr int HOPELESS_RATE_INDEX = 27;

void Supervise(PcmPumpState& p);

void ReportLine()
{
    PcmReportSnr();
    PcmReportTiming();
}

void LogTaps()
{
    PcmLogEqualizerTaps();
    PcmLogIeecTaps();
}

void ClearQuality(PcmSupervision& watch)
{
    watch.qualityWindow = watch.qualityHits = watch.qualityScore = 0;
}

/// Counts a hold down while its request lasts. Returns whether it has run out.
bool HoldOver(int& hold, bool requested, int least)
{
    if (hold == 0)
        return true;
    hold = requested ? hold - 1 : std::max(hold - 1, least);
    return false;
}

bool ScoreCallsForFallback(PcmPumpState& p)
{
    PcmSupervision& watch = p.supervision;
    ++watch.blocksAtRate;
    watch.qualityHits += p.seen.fallbackRequest;
    if (++watch.qualityWindow < QUALITY_WINDOW_BLOCKS)
        return false;
    watch.qualityScore = std::max(watch.qualityScore + (watch.qualityHits > 0 ? BAD_WINDOW_SCORE : -1), 0);
    // The decoder's measure has settled by the end of the first hold.
    watch.rateHeld |= watch.qualityHits == 0 && watch.blocksAtRate > FIRST_FALLBACK_HOLD;
    watch.qualityWindow = watch.qualityHits = 0;
    return watch.qualityScore >= FALLBACK_SCORE;
}

/// Returns whether data mode is over.
bool WatchForFallback(PcmPumpState& p)
{
    PcmSupervision& watch = p.supervision;
    if (!HoldOver(watch.fallbackHold, p.seen.fallbackRequest, FALLBACK_HOLD) || !p.seen.fallbackRequest ||
        !(p.call.parameters.modeOptions & ModeOption::AUTO_RETRAIN))
        return false;
    ReportLine();
    if (watch.fallbackCount < HOPELESS_FALLBACKS || p.rxRateIndex > HOPELESS_RATE_INDEX) {
        if (p.receiverMode.reduced)
            p.receiverMode = {.reduced = true, .allowed = false, .changePending = true};
        p.rx.handler = PcmRenegotiationStart;
        return true;
    }
    DpSendEvent(Status::FALLBACK);
    DpSendEvent(Status::RETRAIN);
    const bool leavePcm = PcmHighPassedInterface() && !p.variant->pcmUpstream;
    PcmRaiseException(p, leavePcm ? Exception::V90_FALL_BACK_TO_V34 : p.variant->retrain);
    return true;
}

void WatchForFallforward(PcmPumpState& p)
{
    if (!HoldOver(p.supervision.fallforwardHold, p.seen.fallforwardRequest, FALLFORWARD_HOLD))
        return;
    const PumpStartParameters& parameters = p.call.parameters;
    const RateMask higherRates = DOWNSTREAM_RATES & -DownstreamRateBit(p.rxRateIndex + 1);
    if (p.seen.fallforwardRequest && !p.receiverMode.reduced && parameters.modeOptions & ModeOption::AUTO_RENEGOTIATE &&
        parameters.pcmRateMask & higherRates) {
        ReportLine();
        p.rx.handler = PcmRenegotiationStart;
    } else {
        p.supervision.fallforwardHold = FALLFORWARD_HOLD;
    }
}

void CarrierWait(PcmPumpState& p)
{
    if (p.flags.carrierPresent) {
        V34RxSelectDataSink(p.downstream.sink);
        DpSendEvent(Status::CARRIER_PRESENT);
        ClearQuality(p.supervision);
        p.rx.Enter(Supervise);
    } else if (p.rx.Expired()) {
        PcmCleardown(p, Status::CLEARDOWN);
    }
}

void ServeRequests(PcmPumpState& p)
{
    if (!p.flags.carrierPresent) {
        DpSendEvent(Status::CARRIER_LOST);
        PcmDisableRxTracking();
        V34RxDiscardBits(p.downstream.sink);
        p.rx.Enter(CarrierWait, CARRIER_WAIT);
    } else if (p.seen.rBarSeen) {
        DpSendEvent(Status::REMOTE_RENEGOTIATION);
        p.tx.Enter(p.variant->renegotiate);
        PcmTakeRBar(p);
    } else if (p.seen.rSeen) {
        DpSendEvent(Status::REMOTE_RENEGOTIATION);
        p.rx.handler = PcmRenegotiationStart;
    } else if (p.seen.rfSeen || p.flags.fastExchangeRequest) {
        DpSendEvent(p.seen.rfSeen ? Status::REMOTE_FAST_EXCHANGE : Status::FAST_EXCHANGE);
        p.rx.handler = V92FastExchange;
    } else if (p.flags.cleardownRequest || p.flags.renegotiationRequest) {
        p.rx.handler = PcmRenegotiationStart;
    } else if (p.flags.retrainRequest) {
        PcmRetrain(p);
    }
}

void Supervise(PcmPumpState& p)
{
    if (p.rx.count >= REPORT_INTERVAL) {
        p.rx.count = 0;
        LogTaps();
        ReportLine();
    }

    // A bad block is not learned from, nor is one in which data has turned into a pattern and the target is a guess.
    const bool pattern = p.seen.rSeen || p.seen.rfSeen;
    if (p.seen.fallbackRequest || pattern)
        PcmDisableRxTracking();
    else
        PcmEnableRxTracking(p);

    // One noisy block among good ones says nothing about the next, whose bits are the ones at stake here.
    const PcmDecoderState& decoder = p.downstream.decoder;
    const bool garbled = p.seen.fallbackRequest && decoder.mseAverage > decoder.mseHigh;
    (garbled || pattern ? V34RxDiscardBits : V34RxSelectDataSink)(p.downstream.sink);

    if (ScoreCallsForFallback(p))
        p.rx.handler = PcmRenegotiationStart;
    else if (WatchForFallback(p))
        return;
    WatchForFallforward(p);
    ServeRequests(p);
}

void NoteFallback(PcmPumpState& p, bool ruleOut)
{
    DpSendEvent(Status::FALLBACK);
    ++p.supervision.fallbackCount;
    const RateMask rate = DownstreamRateBit(p.rxRateIndex);
    for (RateMask& excluded : p.supervision.excludeMasks) {
        const bool firstToLackIt = !(excluded & rate);
        excluded |= rate;
        if (firstToLackIt && !ruleOut)
            break;
    }
}

void ReportReason(PcmPumpState& p)
{
    PcmSupervision& watch = p.supervision;
    if (p.flags.cleardownRequest) {
        DpSendEvent(Status::CLEARDOWN_INITIATED);
    } else if (p.flags.renegotiationRequest) {
        p.flags.renegotiationRequest = false;
        DpSendEvent(Status::RENEGOTIATION);
    } else if (watch.qualityScore >= FALLBACK_SCORE || p.seen.fallbackRequest) {
        // A rate that has not held for one clean window failed at once: the training chose it on a measure that data
        // does not bear out, and would choose it each time until three fallbacks had ruled it out.
        NoteFallback(p, watch.qualityScore >= FALLBACK_SCORE || !watch.rateHeld);
    } else if (p.seen.fallforwardRequest) {
        watch.fallforwardMisses += watch.bestRate >= p.rxRateIndex;
        watch.bestRate = std::max(watch.bestRate, p.rxRateIndex);
        DpSendEvent(Status::FALLFORWARD);
    }
}

void ChangeReceiverMode(PcmPumpState& p)
{
    p.receiverMode.changePending = false;
    p.receiverMode.reduced ^= true;
    if (!p.receiverMode.reduced) {
        PcmResetIeecLength();
        PcmResetEqualizerLength();
        return;
    }
    if (p.Has(PcmOption::SHORTEN_IEEC))
        PcmChooseIeecLength();
    if (p.Has(PcmOption::SHORTEN_EQUALISER))
        PcmChooseEqualizerLength(static_cast<int>(PcmOption::SHORTEST_EQUALISER.Of(p.call.parameters.lineOptions)));
}

void RenegotiationRBarWait(PcmPumpState& p)
{
    if (p.seen.rBarSeen)
        PcmTakeRBar(p);
    else if (p.rx.Expired())
        PcmRaiseException(p, p.variant->renegotiationTimeout);
}

} // namespace

void PcmDataStart(PcmPumpState& p)
{
    constexpr int MOST_DOUBLINGS = 16;

    LogTaps();
    PcmSupervision& watch = p.supervision;
    ClearQuality(watch);
    watch.blocksAtRate = 0;
    watch.rateHeld = false;
    watch.fallbackHold = FIRST_FALLBACK_HOLD;
    if (watch.bestRate < p.rxRateIndex)
        watch.fallforwardHold = FIRST_FALLFORWARD_HOLD;
    else if (watch.fallforwardMisses > 0)
        watch.fallforwardHold = FUTILE_FALLFORWARD_HOLD << std::min(watch.fallforwardMisses - 1, MOST_DOUBLINGS);
    else
        watch.fallforwardHold = 0;
    watch.dataModeReached = true;

    PcmEnableRxTracking(p);
    PcmReceiver().adaptTwoOfFour = p.receiverMode.reduced;
    p.rx.Enter(Supervise);
}

void PcmRenegotiationStart(PcmPumpState& p)
{
    ReportReason(p);
    PcmReceiver().adaptTwoOfFour = false;
    if (p.receiverMode.changePending)
        ChangeReceiverMode(p);
    PcmDisableRxTracking();
    V34RxResetBitSink(p.downstream.sink);
    p.tx.Enter(p.variant->renegotiate);
    p.rx.Enter(RenegotiationRBarWait, p.call.rtdSamples + R_BAR_WAIT);
}
