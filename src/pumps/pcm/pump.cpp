// The start of the PCM pump and its block handlers.
#include "pumps/pcm/pump.h"

#include "base/core.h"
#include "base/settings.h"
#include "pumps/pcm/control.h"
#include "pumps/pcm/front_end.h"
#include "pumps/pcm/receiver.h"
#include "pumps/v34/training_record.h"
#include "signal/dsp/scalar.h"

namespace {

/// The upstream is always at least 3 dB down, which keeps its echo out of the downstream's way.
constexpr int LEAST_POWER_REDUCTION_DB = 3;
/// Sd repeats at the first of these lags, and tone B at the second.
constexpr int SD_LAG = 84;
constexpr int TONE_B_LAG = 80;
/// The front end's output level, in 1/16 dB, for a signal that arrives at the digital modem's nominal level.
constexpr int GAIN_TARGET_OFFSET = 342;

struct Request {
    Message message;
    V34EventType event;
};

constexpr Request REQUESTS[] = {
    {Message::CLEARDOWN, V34EventType::CLEARDOWN_REQUEST},
    {Message::RETRAIN, V34EventType::RETRAIN_REQUEST},
    {Message::RENEGOTIATE, V34EventType::RENEGOTIATE_REQUEST},
    {Message::DTE_IDLE, V34EventType::ECHO_OFF_REQUEST},
    {Message::DTE_BUSY, V34EventType::ECHO_ON_REQUEST},
    {Message::FAST_PARAMETER_EXCHANGE, V34EventType::FAST_EXCHANGE_REQUEST},
};

void OnEnergy(bool present)
{
    PcmHandleControlMessage({present ? V34EventType::CARRIER_PRESENT : V34EventType::CARRIER_LOST});
}

void OnPattern(Pattern found, int position)
{
    const V34EventType type = found == Pattern::PERIODIC   ? V34EventType::S
                              : found == Pattern::REVERSAL ? V34EventType::S_BAR
                                                           : V34EventType::RETRAIN_TONE;
    PcmHandleControlMessage({type, position});
}

void PcmTxTick(int count)
{
    PcmPumpState& p = PcmPump();
    p.tx.count += count;
    if (p.tx.handler)
        p.tx.handler(p);
}

int GenerateUpstream(Samples out)
{
    PcmTxTick(Count(out));
    PcmPumpState& p = PcmPump();
    return PcmRunUpstreamTransmitter(p.upstream, p.transmitter.bits, out);
}

void DecideBlock(const PcmBlock& block)
{
    PcmPumpState& p = PcmPump();
    PcmCallDownstreamReceiver(p.downstream, block);
    CoreTrace(Trace::PCM_EQUALISED, block.equalised);
    CoreTrace(Trace::PCM_DECISIONS, block.decisions);
    Core().captureHook(block.result);
    PcmCheckRemoteRetrain(p);
}

void ResetSignalPaths(PcmPumpState& p)
{
    V34FrontEndReset();
    PcmClearReceiverState();
    PcmInstallTrainingReceiver(p.downstream);
    V34RxResetBitSink(p.downstream.sink);
    V34TxResetBitSource(p.transmitter.bits);
    p.variant->silence(p);
}

/// The first transmit state. The echo canceller's delays count from a reset made at this point of the block cycle.
void PcmPh3Prepare(PcmPumpState& p)
{
    ResetSignalPaths(p);
    if (p.call.shortPhase2) {
        const V92LineData& stored = StoredLineData();
        const bool shortest = CtlGetCapabilityMask() & V92Withheld::SHORT_DIL;
        PcmFindPeakOffset(p.downstream.dil, shortest ? SHORTEST_DIL_SEGMENTS : SHORT_DIL_SEGMENTS,
                          std::span{stored.levelTables}.first(stored.positionCount));
    }
    p.rxGain = V34ComputeRxGain(p.rxGainTarget);
    V34SetRxGain(p.rxGain);
    p.tx.handler = p.variant->beginPhase3;
    p.tx.deadline = (p.variant->beginAfterMs - p.call.handoverMs) * p.call.symbolRate / 1000;
}

PcmCall DescribeCall(ModulationMask modulation, const PumpStartParameters& parameters, const TrainingRecord& record,
                     bool pcmUpstream)
{
    const int32_t ownDelay = record.turnAroundDelay + record.addedDelay;
    PcmCall call{.modulation = modulation, .parameters = parameters};
    PcmSelectLawTable(call.coding, record.remoteBit27Clear ? G711Law::MU_LAW : G711Law::A_LAW);
    PcmSelectUcodeMap(call.coding, DigitalPad::NONE);
    call.trainingUcode = record.pcmFrameCode % UCODES;
    call.symbolRateIndex = record.txSymbolRate;
    call.symbolRate = pcmUpstream ? CODEC_RATE_HZ : V34SymbolRateTable[record.txSymbolRate];
    call.rtdSamples = (record.roundTripDelay + record.addedDelay) / 2;
    call.rtd2Samples = ownDelay / 2;
    call.rtd2Ticks = pcmUpstream ? call.rtd2Samples : V34ScaleByRate(record.txSymbolRate, ownDelay);
    call.handoverMs = record.info0Lead;
    call.rxLevelRef = record.remoteExtValueA;
    call.shortPhase2 = record.shortPhase2 && !pcmUpstream;
    call.qcReversalPhase = record.qcReversalPhase;
    return call;
}

/// The power to ask for: the digital modem's limit, or less where the line interface would be overloaded.
int ChooseDesignLevel(const PcmPumpState& p, const TrainingRecord& record)
{
    constexpr int HIGH_LEVEL = 12;
    constexpr int HEADROOM = 6;
    constexpr int NOTICEABLE_LOSS = 44;

    int level = p.Has(PcmOption::HIGH_DESIGN_LEVEL) ? HIGH_LEVEL : record.remoteExtValueB;
    const int overload = p.call.rxLevelRef - (record.rxLevelDb >> 3);
    if (!p.Has(PcmOption::LEVEL_BY_LINE_LOSS)) {
        if (p.call.rxLevelRef >= USUAL_DESIGN_LEVEL)
            level = std::max(level, p.call.rxLevelRef);
    } else if (p.variant->pcmUpstream) {
        level = std::max(level, overload + HEADROOM);
    } else if (PcmHighPassedInterface()) {
        level = level < overload ? overload : std::max(level, overload + HEADROOM);
    }
    if (!p.variant->pcmUpstream && PcmHighPassedInterface() && record.rxLevelDb > NOTICEABLE_LOSS)
        level -= Core().lineSideRevision <= LAST_EARLY_LINE_SIDE ? 4 : 2;
    return level;
}

void StartTransmitter(PcmPumpState& p, const TrainingRecord& record)
{
    DpSendEvent(Status::RX_SYMBOL_RATE, record.rxSymbolRate);
    DpSendEvent(Status::TX_SYMBOL_RATE, record.txSymbolRate);
    const int reduction = record.txPowerReduction + record.txAdditionalPowerReduction;
    const int powerAdjust = -UNITS_PER_DB * std::max(reduction, LEAST_POWER_REDUCTION_DB);
    if (p.variant->pcmUpstream) {
        PcmSetFrameParameter(p.interpolator, GenerateUpstream);
    } else {
        const bool highCarrier = record.txHighCarrier;
        DpSendEvent(Status::TX_CARRIER, V34_CARRIER_HZ[record.txSymbolRate][highCarrier]);
        DpSendEvent(Status::TX_PREEMPHASIS, record.txPreEmphasis);
        DpSendEvent(Status::REMOTE_PREEMPHASIS, record.rxPreEmphasis);
        V34TxSetSymbolRate(p.transmitter, record.txSymbolRate, highCarrier, PcmTxTick);
        V34TxSetPreemphasis(p.transmitter, record.txSymbolRate, highCarrier, record.txPreEmphasis, powerAdjust);
    }
    DpSendEvent(Status::TX_POWER_ADJUST, powerAdjust);
}

void StartReceiver(PcmPumpState& p, const TrainingRecord& record)
{
    constexpr int MAX_LEVEL_SCALE = INT16_MAX;

    DpReportMeasurement(Measurement::MU_LAW, record.remoteBit27Clear);
    DpReportMeasurement(Measurement::CENTRE_TAP_OFFSET, 0);
    DpReportMeasurement(Measurement::RX_LEVEL, record.rxLevelDb);

    PcmResetReceiver();
    PcmReceiver().shapingOn = record.notchFrequency != 0 && p.call.parameters.callFunction & PcmOption::FOLLOW_NOTCH;
    V34RxFrontEndInit(p.Has(PcmOption::TIMING_LOOP) ? record.timingOffset : 0,
                      record.turnAroundDelay + record.addedDelay, p.Has(PcmOption::FIRST_DIFFERENCE), OnEnergy);
    DspSetPatternSearch(PcmFrontEnd().patternSearch, TONE_B_LAG, SD_LAG, OnPattern);

    const auto scale = static_cast<int>(std::min<uint32_t>(p.call.parameters.options36, MAX_LEVEL_SCALE));
    p.levelScale = scale * (PcmHighPassedInterface() ? 235 : 225) >> 8;
    p.rxGainTarget = DspDbToPower(p.call.rxLevelRef * 8 - record.rxLevelDb + GAIN_TARGET_OFFSET);
    p.designLevel = ChooseDesignLevel(p, record);
    p.padPresent = record.remoteBit26;
    p.network.law = p.call.coding.law;
}

} // namespace

void DpStartPcmPump(Role role, ModulationMask modulation, const PumpStartParameters& parameters,
                    const TrainingRecord& record, ByteSink rxSink, ByteSource txSource)
{
    PcmPumpState& p = PcmPump();
    Zero<PcmControlState>(p);
    const bool pcmUpstream = modulation & Modulation::V92 && record.pcmUpstream;
    p.variant = pcmUpstream ? &PCM_UPSTREAM_VARIANT : &V34_UPSTREAM_VARIANT;
    p.call = DescribeCall(modulation, parameters, record, pcmUpstream);
    p.localUpstreamRates = pcmUpstream ? parameters.options12 : parameters.rateMask & RateRange(4800, 33600);
    p.flags.carrierPresent = true;

    DpSendTrainingEvent(Training::PCM_PHASE3_STARTED);
    StartTransmitter(p, record);
    StartReceiver(p, record);
    V34TxInitBitSource(p.transmitter.bits, role, PcmHandleControlMessage);
    V34SetTxBitMode(p.transmitter.bits, txSource);
    V34RxInitBitSink(p.downstream.sink, role, PcmHandleControlMessage);
    V34SetRxBitMode(p.downstream.sink, rxSink);
    ResetSignalPaths(p);
    p.tx.Enter(PcmPh3Prepare);
}

void Dp8kRxBlock(Samples block)
{
    PcmReceiveSamples(block, DecideBlock);
}

void Dp8kTxBlock(Samples block)
{
    PcmPumpState& p = PcmPump();
    while (!block.empty()) {
        const Samples part = block.first(std::min(Count(block), BLOCK_SAMPLES));
        block = block.subspan(part.size());
        if (p.variant->pcmUpstream) {
            PcmUpstreamTxBlock(p.interpolator, part);
        } else {
            PcmStoreEchoReference(V34TxRenderBlock(p.transmitter, Count(part)));
            V34TxApplyPreemphasis(p.transmitter, part);
        }
    }
}

bool Dp8kHandleControl(CoreMessage& message)
{
    const auto request = std::ranges::find(REQUESTS, message.type, &Request::message);
    if (request == std::end(REQUESTS))
        return false;
    PcmHandleControlMessage({request->event});
    return true;
}

void PcmSaveLineData()
{
    const PcmPumpState& p = PcmPump();
    V92LineData& stored = StoredLineData();
    stored.levelTables = p.network.levelTables;
    stored.levelIndexMap = p.network.levelIndexMap;
    stored.positionMap = p.network.positionMap;
    stored.positionParameters = p.network.positionParameters;
    stored.positionCount = static_cast<uint8_t>(p.network.positionCount);
    stored.padValue = p.network.padValue;
    stored.marginScale = p.network.marginScale;
    stored.modemGuess = Raw(p.profile.guess);
}
