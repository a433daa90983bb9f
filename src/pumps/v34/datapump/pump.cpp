// The V.34 data pump's start, its block handlers and its ways out.
#include "pumps/v34/datapump/pump.h"

#include "base/core.h"
#include "pumps/v34/datapump/steps.h"
#include "signal/dsp/scalar.h"

namespace {

/// The setting of `options36` that leaves the rate tables as they are.
constexpr uint32_t NEUTRAL_RATE_THRESHOLD = 160;
/// DspDbToPower of this less a level below 0 dBm is what the front end measures for it.
constexpr int LEVEL_TO_POWER = 534;
/// A line projected below this rate is trained with four points.
constexpr int LEAST_RATE_FOR_16_POINTS = 8;
/// The precursors of a usual line, and the bounds of any, in thirds of a symbol.
constexpr int USUAL_PRECURSORS = 57, MIN_PRECURSORS = 10, MAX_PRECURSORS = 72, UNPROBED_PRECURSORS = 42;
/// dB by which this modem may lower its power beyond the agreed figure, to match what it asked of the far one.
constexpr int MAX_VOLUNTARY_REDUCTION = 3;
constexpr int CLEARDOWN_TAIL_SYMBOLS = 256;
/// Batches after which a busy DTE gets its rate back by a seamless change.
constexpr int WAKE_UP_BATCHES = 150;

/// In 1/16 dB: the reduction that the far modem asked for, or as much of the one asked of it as it allows.
int ReducePower(const TrainingRecord& record, uint32_t modeOptions)
{
    const int askedOfFarModem = record.powerReduction + record.additionalPowerReduction;
    const int agreed = std::clamp<int>(askedOfFarModem, record.txPowerReduction,
                                       record.txPowerReduction + record.txAdditionalPowerReduction);
    DpSendEvent(Status::TX_POWER_ADJUST, -UNITS_PER_DB * agreed);
    const int applied = modeOptions & ModeOption::POWER_REDUCTION
                            ? std::clamp(askedOfFarModem, agreed, agreed + MAX_VOLUNTARY_REDUCTION)
                            : 0;
    DpSendEvent(Status::TX_POWER_ADJUST, -UNITS_PER_DB * applied);
    return -UNITS_PER_DB * applied;
}

void V34TxTick(int symbols)
{
    V34DataPumpState& pump = V34DataPump();
    pump.txChain.time += symbols;
    if (pump.txChain.handler)
        pump.txChain.handler(pump);
}

void RxTick()
{
    V34DataPumpState& pump = V34DataPump();
    pump.rxChain.time += V34_BATCH_SYMBOLS;
    V34CheckRemoteRetrain(pump);
    if (pump.rxChain.handler)
        pump.rxChain.handler(pump);
    pump.seen = {};
}

/// 26400 bit/s is never offered at 3000 baud.
void V34SetOptions(V34DataPumpState& pump, RateMask rates)
{
    pump.localRateMask = rates & ~(pump.symbolRateIndex == SYMBOL_RATE_3000 ? RateBit(26400) : 0);
}

void V34InitDataPumpParameters(V34DataPumpState& pump, const PumpStartParameters& parameters,
                               const TrainingRecord& record)
{
    pump.trainingRecord = &record;
    pump.symbolRateIndex = record.txSymbolRate;
    pump.symbolRate = V34SymbolRateTable[pump.symbolRateIndex];
    V34SetOptions(pump, parameters.rateMask);
    pump.callFunction = parameters.callFunction;
    pump.receiverOptions = parameters.lineOptions;
    pump.snrAdjust = DspPowerToDb(parameters.options36) - DspPowerToDb(NEUTRAL_RATE_THRESHOLD);

    pump.modeOptions = parameters.modeOptions;
    if (record.powerReduction + record.additionalPowerReduction > 0)
        pump.modeOptions &= ~ModeOption::V34_SHAPING;
    if (!record.both1664)
        pump.modeOptions &= ~ModeOption::CONSTELLATION_1664;
    if (record.rxMaxRate < LEAST_RATE_FOR_16_POINTS)
        pump.modeOptions &= ~ModeOption::V34_16_POINT_TRN;

    pump.delayA = V34ScaleByRate(pump.symbolRateIndex, record.roundTripDelay + record.addedDelay);
    pump.delayB = V34ScaleByRate(pump.symbolRateIndex, record.turnAroundDelay + record.addedDelay);
    pump.delayC = V34ScaleByRate(pump.symbolRateIndex, record.remoteMdLength);
    pump.rxLevel = static_cast<int32_t>(DspDbToPower(LEVEL_TO_POWER - record.rxLevelDb));
}

void V34InitTransmitSide(V34DataPumpState& pump, const TrainingRecord& record, ByteSource txSource)
{
    const int powerAdjust = ReducePower(record, pump.modeOptions);
    DpSendEvent(Status::TX_SYMBOL_RATE, record.txSymbolRate);
    DpSendEvent(Status::TX_CARRIER, V34_CARRIER_HZ[record.txSymbolRate][record.txHighCarrier != 0]);
    DpSendEvent(Status::TX_PREEMPHASIS, record.txPreEmphasis);
    V34TxInitBitSource(pump.tx.bits, pump.role, V34HandleControlMessage);
    V34SetTxBitMode(pump.tx.bits, txSource);
    V34TxSelectTrainingSymbols(pump.tx);
    V34TxSetSymbolRate(pump.tx, record.txSymbolRate, record.txHighCarrier, V34TxTick);
    V34TxSetPreemphasis(pump.tx, record.txSymbolRate, record.txHighCarrier, record.txPreEmphasis, powerAdjust);
}

int CentreOffset(const V34DataPumpState& pump, const TrainingRecord& record)
{
    const int precursors = pump.symbolRate * record.precursorSpan * SAMPLES_PER_SYMBOL / 1000 >> 8;
    return (record.responseSpan ? std::clamp(precursors, MIN_PRECURSORS, MAX_PRECURSORS) : UNPROBED_PRECURSORS) -
           USUAL_PRECURSORS;
}

void V34InitReceiveSide(V34DataPumpState& pump, const TrainingRecord& record, ByteSink rxSink)
{
    using namespace V34ReceiverOption;
    const auto ifTracked = [&](uint32_t loop, int offset) {
        return TracksFrequency(pump.receiverOptions, loop) ? offset : 0;
    };
    const V34ReceiverSetup setup{
        .role = pump.role,
        .symbolRateIndex = pump.symbolRateIndex,
        .highCarrier = record.rxHighCarrier != 0,
        .timingOffset = ifTracked(TIMING_PHASE, record.timingOffset),
        .frequencyOffset = ifTracked(CARRIER_PHASE, record.frequencyOffset),
        .centreOffset = CentreOffset(pump, record),
        .echo = {.nearDelay = record.turnAroundDelay + record.addedDelay,
                 .farDelay = record.roundTripDelay + record.addedDelay,
                 .farEchoOffset = ifTracked(FAR_ECHO_PHASE, record.frequencyOffset + record.remoteFrequencyOffset),
                 .longEcho = Core().dialPumpOption != 0,
                 .dcRemoval = (pump.receiverOptions & REMOVE_DC) != 0},
    };
    DpSendEvent(Status::RX_SYMBOL_RATE, setup.symbolRateIndex);
    DpSendEvent(Status::RX_CARRIER, V34_CARRIER_HZ[setup.symbolRateIndex][setup.highCarrier]);
    DpSendEvent(Status::REMOTE_PREEMPHASIS, record.rxPreEmphasis);
    DpReportMeasurement(Measurement::REMOTE_FREQUENCY_OFFSET, record.remoteFrequencyOffset);
    DpReportMeasurement(Measurement::CENTRE_TAP_OFFSET, setup.centreOffset);
    DpReportMeasurement(Measurement::RX_LEVEL, record.rxLevelDb);
    V34InitReceiver(pump.rx, setup, V34HandleControlMessage);
    V34SetRxBitMode(pump.rx.bits, rxSink);
    V34SetDataRxGain(pump.rx.front, pump.rxLevel);
}

void V34StoreReceivedMp(V34DataPumpState& pump, ConstBytes frame)
{
    pump.remoteMp = V34ParseMp(frame, pump.remoteMp.precoding);
    pump.mpReceived = true;
    pump.mpAckReceived |= pump.remoteMp.Has(MpField::ACKNOWLEDGE);
}

void V34ReceiveRateChange(V34DataPumpState& pump, ConstBytes frame)
{
    const std::optional<uint32_t> value = V34ParseRateChange(frame);
    if (!value)
        return;
    pump.supervision.rateChangeReceived = value;
    DpSendTrainingEvent(RateChange::IsUpdate(*value) ? Training::SEAMLESS_UPDATE_RECEIVED
                                                     : Training::SEAMLESS_REQUEST_RECEIVED,
                        *value);
}

void RequestEchoOffMode(V34DataPumpState& pump, bool wanted)
{
    if (pump.echoOffMode == wanted || pump.echoOffRate == 0)
        return;
    pump.echoOffPending = true;
    if (!wanted && pump.seamlessRateChange)
        pump.supervision.fallforwardTimer = WAKE_UP_BATCHES;
    else
        pump.renegotiateRequest = true;
}

void V34CleardownTail(V34DataPumpState& pump)
{
    if (!pump.txChain.Due())
        return;
    V34SendSilence(pump);
    V34RxResetDecision(pump.rx);
    pump.txChain = {};
}

} // namespace

void V34StartDataPump(Role role, const PumpStartParameters& parameters, const TrainingRecord& record, ByteSink rxSink,
                      ByteSource txSource)
{
    V34DataPumpState& pump = V34DataPump();
    Zero(pump);
    pump.role = role;
    pump.carrierPresent = true;
    DpSendTrainingEvent(Training::PHASE3_STARTED);
    V34InitDataPumpParameters(pump, parameters, record);
    V34InitTransmitSide(pump, record, txSource);
    V34InitReceiveSide(pump, record, rxSink);
    pump.rxChain.Start(V34Phase3Begin);
}

void V34RxBlock(Samples block)
{
    InFrames(block, [](Samples frame) { V34Receive(V34DataPump().rx, frame, RxTick); });
}

void V34TxBlock(Samples block)
{
    InFrames(block, [&pump = V34DataPump()](Samples frame) {
        V34StoreEchoReference(pump.rx.front, V34TxRenderBlock(pump.tx, Count(frame)));
        V34TxApplyPreemphasis(pump.tx, frame);
    });
}

bool V34PumpControl(CoreMessage& message)
{
    const auto pass = [](V34EventType type) {
        V34HandleControlMessage({type});
        return true;
    };
    switch (message.type) {
    case Message::CLEARDOWN: return pass(V34EventType::CLEARDOWN_REQUEST);
    case Message::RETRAIN: return pass(V34EventType::RETRAIN_REQUEST);
    case Message::RENEGOTIATE: return pass(V34EventType::RENEGOTIATE_REQUEST);
    case Message::DTE_IDLE: return pass(V34EventType::ECHO_OFF_REQUEST);
    case Message::DTE_BUSY: return pass(V34EventType::ECHO_ON_REQUEST);
    case Message::SET_RATE_MASK: V34SetOptions(V34DataPump(), message.Get<RateMask>(1)); return false;
    default: return false;
    }
}

void V34HandleControlMessage(const V34Event& event)
{
    V34DataPumpState& pump = V34DataPump();
    switch (event.type) {
    case V34EventType::CARRIER_LOST: pump.carrierPresent = false; break;
    case V34EventType::CARRIER_PRESENT: pump.carrierPresent = true; break;
    case V34EventType::S: pump.seen.s = true; break;
    case V34EventType::S_BAR:
        pump.seen.sBar = true;
        pump.sBarTiming = event.value;
        break;
    case V34EventType::RETRAIN_TONE: pump.seen.retrainTone = true; break;
    case V34EventType::SEQUENCE_STARTED: pump.sequenceStarted = true; break;
    case V34EventType::J4: pump.j4Seen = true; break;
    case V34EventType::J16: pump.j16Seen = true; break;
    case V34EventType::J_PRIME: pump.jPrimeSeen = true; break;
    case V34EventType::FRAME: V34StoreReceivedMp(pump, event.bytes); break;
    case V34EventType::E:
        pump.eSeen = true;
        pump.bitsAfterE = event.value;
        break;
    case V34EventType::LINE_WORSE: pump.seen.lineWorse = true; break;
    case V34EventType::LINE_BETTER: pump.seen.lineBetter = true; break;
    case V34EventType::CLEARDOWN_REQUEST: pump.cleardownRequest = true; break;
    case V34EventType::RETRAIN_REQUEST: pump.retrainRequest = true; break;
    case V34EventType::RENEGOTIATE_REQUEST: pump.renegotiateRequest = true; break;
    case V34EventType::ECHO_OFF_REQUEST: RequestEchoOffMode(pump, true); break;
    case V34EventType::ECHO_ON_REQUEST: RequestEchoOffMode(pump, false); break;
    case V34EventType::RATE_CHANGE_FRAME: V34ReceiveRateChange(pump, event.bytes); break;
    case V34EventType::RATE_SWITCHED: V34EnterEchoOffMode(pump); break;
    default: break;
    }
}

void V34RaiseRetrain(V34DataPumpState& pump, Exception calling, Exception answering)
{
    pump.rxChain = pump.txChain = {};
    pump.retrainDetectArmed = false;
    V34SendSilence(pump);
    V34RxResetBitSink(pump.rx.bits);
    V34RxResetDecision(pump.rx);
    DpHandleException(pump.Calling() ? calling : answering);
}

void V34Cleardown(V34DataPumpState& pump, Status code)
{
    pump.rxChain = {};
    pump.txChain.Start(V34CleardownTail, CLEARDOWN_TAIL_SYMBOLS);
    V34RxResetBitSink(pump.rx.bits);
    V34TxSelectPatternSource(pump.tx.bits);
    DpSendEvent(code);
}
