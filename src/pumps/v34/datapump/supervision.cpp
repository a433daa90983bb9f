// Data-mode supervision: the carrier, the far modem's requests, fallback and fallforward, and seamless rate changes.
#include "base/settings.h"
#include "pumps/v34/datapump/rates.h"
#include "pumps/v34/datapump/steps.h"
#include "signal/dsp/scalar.h"

#include <utility>

namespace {

constexpr int MAINTENANCE_SYMBOLS = 512;
constexpr int REPORT_INTERVAL_MS = 30'000;
constexpr int RETRAIN_TONE_MS = 50;
constexpr int PATIENT_RETRAIN_TONE_SYMBOLS = 16000;
constexpr int CARRIER_TIMEOUT_MS = 1000;
constexpr int SEAMLESS_TIMEOUT_MS = 3000;

// Batches: how long a new rate is left alone, and how long the line must have been worse or better.
constexpr int FALLBACK_HOLDOFF = 1000, WORSE_BATCHES = 8, BETTER_BATCHES = 50;
/// Batches that the decoder's metric takes to forget a gap in the carrier.
constexpr int GAP_HOLDOFF = 256;
/// Beyond so many fallbacks, or below this SNR, the line is probed afresh.
constexpr int MAX_RENEGOTIATED_FALLBACKS = 3, LEAST_RENEGOTIATION_SNR = 10 * UNITS_PER_DB;
constexpr int MAX_FALLFORWARD_DOUBLINGS = 16;
/// 1/16 dB: how much less the tail must leave than the rate needs, about what the SNR of one training differs by from
/// the next one's.
constexpr int TAIL_HYSTERESIS = UNITS_PER_DB;

/// Counts down, but holds at `least` until the condition has lasted. True at zero.
bool CountDown(int32_t& timer, bool condition, int32_t least)
{
    if (timer == 0)
        return true;
    timer = condition ? timer - 1 : std::max(timer - 1, least);
    return false;
}

void V34WaitCarrier(V34DataPumpState& pump)
{
    if (pump.carrierPresent) {
        V34RxSelectDataSink(pump.rx.bits);
        V34RxDataModeAdaptation(pump);
        pump.supervision.fallbackHoldoff = std::max(pump.supervision.fallbackHoldoff, GAP_HOLDOFF);
        DpSendEvent(Status::CARRIER_PRESENT);
        pump.rxChain.Start(V34DataModeMonitor);
    } else if (pump.rxChain.Due()) {
        V34Cleardown(pump, Status::CLEARDOWN);
    }
}

void Maintain(V34DataPumpState& pump)
{
    pump.rxChain.time = 0;
    V34RxLeakTaps(pump.rx);
    if (++pump.supervision.maintenanceCount <= pump.Symbols(REPORT_INTERVAL_MS) / MAINTENANCE_SYMBOLS)
        return;
    pump.supervision.maintenanceCount = 0;
    V34LogTaps(pump);
    V34ReportLine(pump);
}

void V34LeaveEchoOffMode(V34DataPumpState& pump)
{
    pump.echoOffMode = pump.echoOffPending = false;
    V34ResetEqualizerLength(pump.rx.equaliser);
    V34RxDataModeAdaptation(pump);
}

int CapabilityMargin(const V34DataPumpState& pump)
{
    return pump.snrAdjust + (pump.snrAdjust >> 1);
}

/// The capability's margin, with the SNR taken over the data that the tail has counted rather than of the moment.
int TailMargin(const V34DataPumpState& pump)
{
    return CapabilityMargin(pump) + V34RxTailSnr(pump.rx) - V34RxGetSnr(pump.rx);
}

/// The SNR carries the rate, but the error's tail says that it has less margin than the SNR claims, by more than the
/// SNR of one training differs from the next. A line that gets worse as a whole is the decoder's to judge.
bool TailWorse(const V34DataPumpState& pump)
{
    const int penalty = V34RxTailPenalty(pump.rx);
    const int margin = TailMargin(pump) + TAIL_HYSTERESIS;
    return !pump.echoOffMode && penalty > 0 && V34AttainableRate(pump, margin + penalty) >= pump.rxRateIndex &&
           V34AttainableRate(pump, margin) < pump.rxRateIndex;
}

void CheckFallback(V34DataPumpState& pump)
{
    V34Supervision& watch = pump.supervision;
    const bool mayRetrain = pump.modeOptions & ModeOption::AUTO_RETRAIN;
    const bool mayRenegotiate = pump.modeOptions & ModeOption::AUTO_RENEGOTIATE;
    const bool byTail = !pump.seen.lineWorse && TailWorse(pump);
    const bool worse = pump.seen.lineWorse || byTail;
    if (!CountDown(watch.fallbackHoldoff, worse, WORSE_BATCHES) || !worse || !(mayRetrain || mayRenegotiate) ||
        pump.renegotiateRequest)
        return;

    // What the tail allows now holds for the rest of the connection, so that the next training's SNR, which the tail
    // does not show, cannot choose the same rate again.
    if (byTail)
        watch.tailCeiling = V34AttainableRate(pump, TailMargin(pump));

    DpSendEvent(Status::FALLBACK);
    V34ReportLine(pump);
    if (!mayRetrain || (mayRenegotiate && watch.fallbackCount < MAX_RENEGOTIATED_FALLBACKS &&
                        V34RxGetSnr(pump.rx) >= LEAST_RENEGOTIATION_SNR)) {
        ++watch.fallbackCount;
        watch.fallbackCeiling = pump.rxRateIndex;
        pump.renegotiateRequest = true;
    } else {
        pump.retrainRequest = true;
    }
}

bool MayFallForward(const V34DataPumpState& pump)
{
    return pump.seen.lineBetter && !pump.renegotiateRequest && !pump.echoOffPending && !pump.echoOffMode &&
           pump.modeOptions & ModeOption::AUTO_RENEGOTIATE &&
           pump.rxRateIndex < std::min(pump.maxOfferedRate, pump.maxRemoteTx) &&
           (pump.modeOptions & ModeOption::V34_ASYMMETRIC || pump.txRateIndex < pump.maxRemoteRx);
}

bool MayChangeSeamlessly(const V34DataPumpState& pump)
{
    return pump.seamlessRateChange && pump.supervision.seamlessHoldoff == 0;
}

void CheckFallforward(V34DataPumpState& pump)
{
    V34Supervision& watch = pump.supervision;
    if (!CountDown(watch.fallforwardTimer, pump.seen.lineBetter, BETTER_BATCHES))
        return;
    watch.fallforwardTimer = BETTER_BATCHES;
    if (!MayFallForward(pump))
        return;
    const int attainable =
        MayChangeSeamlessly(pump) ? V34ComputeRateCapability(pump) : V34AttainableRate(pump, pump.snrAdjust);
    if (V34CommonRate(pump, attainable) <= pump.rxRateIndex)
        return;

    watch.fallforwardCount = watch.highestFallforward < pump.rxRateIndex ? 1 : watch.fallforwardCount + 1;
    watch.highestFallforward = std::max(watch.highestFallforward, pump.rxRateIndex);
    DpSendEvent(Status::FALLFORWARD);
    V34ReportSnr(pump);
    pump.renegotiateRequest = true;
}

void V34SendRateChange(V34DataPumpState& pump, bool isRequest)
{
    using namespace RateChange;
    const int rxRate = isRequest ? V34ComputeRateCapability(pump) : pump.rxRateIndex;
    const uint32_t value = TYPE.Placed(isRequest ? REQUEST : UPDATE) |
                           CALL_TO_ANSWER_RATE.Placed(pump.Calling() ? pump.txRateIndex : rxRate) |
                           ANSWER_TO_CALL_RATE.Placed(pump.Calling() ? rxRate : pump.txRateIndex);
    DpSendTrainingEvent(isRequest ? Training::SEAMLESS_REQUEST_SENT : Training::SEAMLESS_UPDATE_SENT, value);
    V34TxQueueSequence(pump.tx.bits, AUX_BLOCK_BITS, V34PackRateChange(value));
}

/// A request concerns this modem's transmitter alone. What it says of the other direction is only the rate now in use.
void AnswerRequest(V34DataPumpState& pump, int callToAnswer, int answerToCall)
{
    const int rxRate = pump.rxRateIndex, txRate = pump.txRateIndex, maxRemoteTx = pump.maxRemoteTx;
    V34SelectDataRates(pump, callToAnswer, answerToCall);
    const int granted = V34CommonRate(pump, pump.txRateIndex);
    pump.rxRateIndex = rxRate;
    pump.maxRemoteTx = maxRemoteTx;
    pump.txRateIndex = granted ? granted : txRate;
    if (!granted)
        return;

    // The update takes the place of a request that has not left yet, so that one must be made again.
    if (pump.tx.bits.queuedBits != 0)
        pump.supervision.seamlessTimeout = 0;
    V34SendRateChange(pump, false);
    V34TxScheduleRateChange(pump.tx.encoder, granted);
}

/// Returns false if it had to clear down.
bool FollowUpdate(V34DataPumpState& pump, int rate)
{
    if (rate == 0 || V34CommonRate(pump, rate) != rate) {
        V34Cleardown(pump, Status::REMOTE_CLEARDOWN);
        return false;
    }
    pump.renegotiateRequest = false;
    pump.rxRateIndex = rate;
    V34StartSupervision(pump);
    // The controller asks to leave the echo-off mode only if it has been told of it. That mode starts with the rate.
    const bool resting = pump.echoOffMode != pump.echoOffPending;
    DpSendEvent(Status::RX_DATA_MODE, resting);
    DpSendEvent(Status::TX_DATA_MODE, resting);
    DpSendEvent(Status::RX_RATE, V34RateBit(pump.rxRateIndex));
    DpSendEvent(Status::TX_RATE, V34RateBit(pump.txRateIndex));
    V34DecoderScheduleSwitch(pump.rx.decoder, rate);
    return true;
}

bool TakeRateChange(V34DataPumpState& pump)
{
    const std::optional<uint32_t> value = std::exchange(pump.supervision.rateChangeReceived, {});
    if (!value)
        return true;
    const auto callToAnswer = static_cast<int>(RateChange::CALL_TO_ANSWER_RATE.Of(*value));
    const auto answerToCall = static_cast<int>(RateChange::ANSWER_TO_CALL_RATE.Of(*value));
    if (RateChange::IsUpdate(*value))
        return FollowUpdate(pump, pump.Calling() ? answerToCall : callToAnswer);
    AnswerRequest(pump, callToAnswer, answerToCall);
    return true;
}

void RunSeamlessTimers(V34DataPumpState& pump)
{
    V34Supervision& watch = pump.supervision;
    if (watch.seamlessHoldoff > 0)
        --watch.seamlessHoldoff;
    if (watch.seamlessTimeout > 0 && --watch.seamlessTimeout == 0) {
        DpSendTrainingEvent(Training::SEAMLESS_UPDATE_TIMEOUT);
        watch.seamlessHoldoff = pump.symbolRate;
    }
}

void ServeRequests(V34DataPumpState& pump)
{
    if (pump.retrainRequest) {
        DpSendEvent(Status::RETRAIN);
        V34RaiseRetrain(pump, Exception::CALL_RETRAIN, Exception::ANSWER_RETRAIN);
    } else if (pump.cleardownRequest) {
        DpSendEvent(Status::CLEARDOWN_INITIATED);
        V34StartRenegotiation(pump);
    } else if (!pump.renegotiateRequest || pump.supervision.seamlessTimeout > 0) {
        return;
    } else if (!MayChangeSeamlessly(pump) || pump.rx.carrier.reacquiring) {
        // A receiver that has lost the carrier's phase would not hear the far modem's update.
        DpSendEvent(Status::RENEGOTIATION);
        V34StartRenegotiation(pump);
    } else if (pump.tx.encoder.newRateIndex == 0) {
        V34SendRateChange(pump, true);
        pump.supervision.seamlessTimeout = pump.Symbols(SEAMLESS_TIMEOUT_MS) / V34_BATCH_SYMBOLS;
    }
}

} // namespace

void V34HoldRateIfFallingBack(V34DataPumpState& pump)
{
    if (pump.supervision.fallbackHoldoff < WORSE_BATCHES)
        pump.supervision.fallbackCeiling = pump.rxRateIndex;
}

void V34CheckRemoteRetrain(V34DataPumpState& pump)
{
    if (!pump.retrainDetectArmed || pump.cleardownRequest)
        return;
    pump.retrainAccumulator = pump.seen.retrainTone ? pump.retrainAccumulator + V34_BATCH_SYMBOLS : 0;
    if (pump.retrainAccumulator < pump.Symbols(RETRAIN_TONE_MS))
        return;
    const bool patient = CtlGetLineOptions() & LINE_OPTION_PATIENT_RETRAIN && CidOnHoldEnabled();
    if (!patient || pump.retrainAccumulator >= PATIENT_RETRAIN_TONE_SYMBOLS)
        V34RaiseRetrain(pump, Exception::CALL_REMOTE_RETRAIN, Exception::ANSWER_REMOTE_RETRAIN);
}

void V34StartSupervision(V34DataPumpState& pump)
{
    // Each fallforward that did not last doubles the wait for the next from the same rate.
    V34Supervision& watch = pump.supervision;
    const int doublings = watch.highestFallforward < pump.rxRateIndex ? 0 : watch.fallforwardCount + 1;
    watch.fallforwardTimer = pump.symbolRate << std::min(doublings, MAX_FALLFORWARD_DOUBLINGS);
    watch.fallbackHoldoff = FALLBACK_HOLDOFF;
    watch.seamlessTimeout = watch.seamlessHoldoff = 0;
    watch.rateChangeReceived.reset();
}

void V34EnterEchoOffMode(V34DataPumpState& pump)
{
    if (!pump.echoOffPending || pump.echoOffMode)
        return;
    pump.echoOffMode = true;
    pump.echoOffPending = false;
    V34ShortenEqualiser(pump, true);
    V34SetEchoTracking(pump, Stage::FROZEN);
    V34RxResetJitterCanceller(pump.rx.carrier);
}

void V34DataModeMonitor(V34DataPumpState& pump)
{
    if (!pump.carrierPresent) {
        V34RxDiscardBits(pump.rx.bits);
        V34RxFreezeAdaptation(pump.rx);
        DpSendEvent(Status::CARRIER_LOST);
        return pump.rxChain.Start(V34WaitCarrier, pump.Symbols(CARRIER_TIMEOUT_MS));
    }
    if (pump.seen.s)
        return pump.rxChain.Start(V34RemoteRenegotiation);

    if (pump.rxChain.time >= MAINTENANCE_SYMBOLS)
        Maintain(pump);
    if (pump.echoOffPending && pump.echoOffMode)
        V34LeaveEchoOffMode(pump);
    CheckFallback(pump);
    CheckFallforward(pump);
    if (!TakeRateChange(pump))
        return;
    RunSeamlessTimers(pump);
    ServeRequests(pump);
}
