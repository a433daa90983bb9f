// Starts a call's first phase, and enters each later one at the start of a receive block.
#include "pumps/manager/manager.h"

#include "base/core.h"
#include "base/settings.h"
#include "pumps/manager/events.h"
#include "pumps/pcm/line_data.h"
#include "pumps/pcm/pump.h"
#include "pumps/v34/datapump/pump.h"
#include "pumps/v34/phase2/phase2.h"
#include "signal/dsp/bits.h"
#include "signal/framework/data_pumps.h"
#include "signal/framework/resampler.h"
#include "signal/v8/v8.h"

namespace {

constexpr ModulationMask PHASE2_MODULATIONS = Modulation::V34 | Modulation::V90 | Modulation::X2 | Modulation::QUIBRAX |
                                              Modulation::V34_HALF_DUPLEX | Modulation::V34_CONTROL_CHANNEL;
/// 28000 bit/s and up.
constexpr RateMask V90_RATES = Bit(RATE_BITS) - Bit(3);
/// In a quick-connect octet as V.8bis carries it.
constexpr uint32_t V8BIS_DIGITAL_MODEM = Bit(7);
constexpr Exception BACK_FROM_V8 = ExceptionFamily::V92 | Exception::V8_RETURN_IN_PROGRESS;

/// The requests of Message::PUMP_HOLD_REQUEST, numbered from 1.
constexpr Exception HOLD_REQUESTS[] = {Exception::HOLD_OR_RECONNECT, Exception::HOLD_OR_CLEAR,
                                       Exception::HOLD_OR_CLEAR_OUTGOING, Exception::HOLD_OR_HANG_UP};

void ReportCodecRate(const PumpManagerState& manager)
{
    Report(manager.eventSink, Status::SAMPLE_RATE, DpGetCodecSampleRate());
}

/// The host shortens its buffering for the ranging of phase 2, and tells afterwards what it has added again.
void ForgetAddedDelay(TrainingRecord& record)
{
    record.addedDelay = 0;
    record.info0Lead = 0;
}

Role PcmRole(const PumpStartParameters& parameters)
{
    return parameters.callFunction & CallFunction::PCM_DIGITAL_SIDE ? Role::CALLING : Role::ANSWERING;
}

void StartV8(PumpManagerState& manager, Role role)
{
    Report(manager.eventSink, Status::SAMPLE_RATE, FRAME_RATE_HZ);
    manager.role = role;
    manager.phase = {V8RxBlock, V8TxBlock, V8HandleControl};
    DpStartV8(role, V8CallFunction::DATA, manager.mask, manager.parameters, manager.eventSink);
}

template <Role role, uint32_t purpose>
void DpRestartV8(Samples)
{
    PumpManagerState& manager = PumpManager();
    uint32_t& options = manager.parameters.startOptions;
    options = (options & ~(StartOption::ON_HOLD | StartOption::CLEARDOWN | StartOption::V92_BYTES_VALID)) | purpose;
    StartV8(manager, role);
}

void DpEnterV34Phase2(Samples block)
{
    PumpManagerState& manager = PumpManager();
    if (manager.parameters.rateMask <= RateBit(2400))
        manager.parameters.v34Options = V34Option::SymbolRate(SYMBOL_RATE_2400);
    CoreEnableDcTracking();
    manager.phase = {V34Phase2RxBlock, V34Phase2TxBlock, V34Phase2Control};
    V34Phase2Start(manager.role, manager.parameters, manager.record, manager.startCode, manager.codecDelay);
    manager.phase.receive(block);
}

void DpInstallV34DataPump(Samples block)
{
    PumpManager().phase = {V34RxBlock, V34TxBlock, V34PumpControl};
    V34RxBlock(block);
}

/// Setting the pump up is a block's work by itself, so it first runs in the next one.
void DpEnterV34DataPump(Samples)
{
    PumpManagerState& manager = PumpManager();
    ReportCodecRate(manager);
    manager.phase.receive = DpInstallV34DataPump;
    manager.phase.transmit = CoreTxSilence;
    V34StartDataPump(manager.role, manager.parameters, manager.record, manager.rxSink, manager.txSource);
}

void DpEnterPcmPump(Samples block)
{
    PumpManagerState& manager = PumpManager();
    Report(manager.eventSink, Status::SAMPLE_RATE, CODEC_RATE_HZ);
    manager.role = Role::ANSWERING;
    manager.phase = {Dp8kRxBlock, Dp8kTxBlock, Dp8kHandleControl};
    DpStartPcmPump(manager.role, manager.selected, manager.parameters, manager.record, manager.rxSink,
                   manager.txSource);
    CoreDisableDcTracking();
    manager.phase.receive(block);
}

/// A forced start has no phase 2, so the record is made up from the settings and a typical line.
void PresetRecord(TrainingRecord& record, const PumpStartParameters& parameters)
{
    int16_t symbolRate = SYMBOL_RATE_2400;
    while (symbolRate < SYMBOL_RATE_3429 && parameters.v34Options != V34Option::SymbolRate(symbolRate))
        ++symbolRate;
    const auto preEmphasis = static_cast<int16_t>(CallFunction::PRESET_PREEMPHASIS.Of(parameters.callFunction));

    Zero(record);
    record.roundTripDelay = 32 * 16;
    record.turnAroundDelay = 9 * 16;
    record.txSymbolRate = record.rxSymbolRate = symbolRate;
    record.txHighCarrier = record.rxHighCarrier =
        symbolRate < SYMBOL_RATE_3429 && (parameters.modeOptions & ModeOption::PresetHighCarrier(symbolRate));
    record.txPreEmphasis = record.rxPreEmphasis = preEmphasis < V34_PRE_EMPHASIS_FILTERS ? preEmphasis : 0;
    record.txMaxRate = record.rxMaxRate = 24000 / V34_RATE_STEP_BPS;
    record.rxLevelDb = 16 * 16;
    record.both1664 = true;
}

/// Takes the quick-connect octets that V.8bis has exchanged. True when they stand in for V.8: one came from a digital
/// modem and the other from an analogue one.
bool TakeV8bisOctets(PumpStartParameters& parameters)
{
    if (!(parameters.startOptions & StartOption::V92_BYTES_VALID))
        return false;
    const bool complementary = (parameters.v92Byte1 ^ parameters.v92Byte2) & V8BIS_DIGITAL_MODEM;
    parameters.v92Byte1 = DspPermuteByteBits(static_cast<uint8_t>(parameters.v92Byte1));
    parameters.v92Byte2 = StoredLineData().qcSignal = DspPermuteByteBits(static_cast<uint8_t>(parameters.v92Byte2));
    return complementary;
}

/// A digital modem offers quick connect from the start; an analogue one only once it has recognised the line.
bool OffersQuickConnect(const PumpManagerState& manager)
{
    return (manager.mask & Modulation::V92) && (manager.parameters.callFunction & CallFunction::PCM_DIGITAL_SIDE) &&
           V92ShortPhase2Allowed(manager.parameters);
}

Exception DirectStartCode(const PumpManagerState& manager, bool quickConnectAgreed)
{
    const uint32_t options = manager.parameters.startOptions;
    const bool asRetrain = options & StartOption::START_AS_RETRAIN;
    if (!(manager.mask & Modulation::V90))
        return asRetrain ? Exception::ANSWER_RETRAIN : Exception::FRESH_START;

    const Exception condition = asRetrain ? Exception::V90_RETRAIN : Exception::FRESH_START;
    if (!(manager.mask & Modulation::V92))
        return ExceptionFamily::V90 | condition;
    if (options & StartOption::END_AFTER_QCA)
        return ExceptionFamily::V92 | (asRetrain ? Exception::FRESH_START : Exception::HOLD_OR_RECONNECT);
    return ExceptionFamily::V92 | (quickConnectAgreed && !asRetrain ? Exception::SHORT_PHASE2_START : condition);
}

bool RequestHold(const PumpManagerState& manager, int request)
{
    if (!manager.InDataMode() || request < 1 || request > Count(HOLD_REQUESTS))
        return false;
    DpHandleException(ExceptionFamily::V92 | HOLD_REQUESTS[request - 1]);
    return true;
}

} // namespace

bool DpStartV34Family(Role role, ModulationMask mask, PumpStartParameters& parameters, ByteSink rxSink,
                      ByteSource txSource, StatusSink eventSink, int32_t codecDelay)
{
    // The record outlives the call: a start as a retrain needs the far modem's INFO0.
    PumpManagerState& manager = PumpManager();
    manager = {.role = role,
               .mask = mask,
               .parameters = parameters,
               .record = manager.record,
               .codecDelay = codecDelay,
               .rxSink = rxSink,
               .txSource = txSource,
               .eventSink = eventSink,
               .phase = NO_PUMP,
               .pcmTraining = true};
    const bool quickConnectAgreed = TakeV8bisOctets(manager.parameters);
    manager.record.pcmUpstream = true;
    manager.record.quickConnect = OffersQuickConnect(manager);
    if (!(parameters.v34Options & V34Option::PCM))
        manager.mask &= ~PCM_MODULATIONS;
    if (!(parameters.pcmRateMask & V90_RATES))
        manager.mask &= ~Modulation::V90;

    if (parameters.callFunction & CallFunction::FORCED) {
        PresetRecord(manager.record, parameters);
        ReportCodecRate(manager);
        manager.selected = Modulation::V34;
        manager.phase.receive = DpEnterV34DataPump;
        return true;
    }
    if (((manager.mask & Modulation::V8) || (parameters.modeOptions & ModeOption::AUTOMODE)) && !quickConnectAgreed) {
        StartV8(manager, role);
        return true;
    }
    if (!(manager.mask & PHASE2_MODULATIONS))
        return false;

    if (manager.mask & Modulation::V90)
        manager.role = PcmRole(parameters);
    manager.pcmTraining = !(parameters.startOptions & StartOption::START_AS_RETRAIN);
    manager.startCode = DirectStartCode(manager, quickConnectAgreed);
    DpSchedulePhase2(manager);
    return true;
}

void DpRxTrampoline(Samples block)
{
    PumpManagerState& manager = PumpManager();
    ++manager.blockCount;
    manager.phase.receive(block);
}

void DpTxTrampoline(Samples block)
{
    PumpManager().phase.transmit(block);
}

bool DpHandleControl(CoreMessage& message)
{
    PumpManagerState& manager = PumpManager();
    switch (message.type) {
    case Message::ADD_LEAD_MS: manager.record.info0Lead = message.Get<int16_t>(1); return true;
    case Message::ADD_ECHO_DELAY: manager.record.addedDelay = message.Get(1); return true;
    case Message::PUMP_HOLD_REQUEST: return RequestHold(manager, message.Get(1));
    case Message::SET_RATE_MASK: manager.parameters.rateMask = message.Get<RateMask>(1); break;
    default: break;
    }

    const bool handled = manager.phase.control(message);
    // A retrain that the controller asks for says nothing against the line.
    if (handled && message.type == Message::RETRAIN && manager.InDataMode() && manager.dataRetrains > 0)
        --manager.dataRetrains;
    return handled;
}

void DpSchedulePhase2(PumpManagerState& manager)
{
    ReportCodecRate(manager);
    ForgetAddedDelay(manager.record);
    manager.phase.receive = DpEnterV34Phase2;
}

void DpFollowV8(PumpManagerState& manager, ModulationMask result)
{
    const bool returned = manager.startCode == BACK_FROM_V8;
    manager.selected = manager.mask & result;
    const bool staysHere =
        manager.selected && (result == Modulation::V34 || result == Modulation::V90 || result == Modulation::V92);

    if (staysHere) {
        if (result == Modulation::V34) {
            manager.startCode = Exception::FRESH_START;
        } else {
            const ExceptionFamily family =
                result == Modulation::V92 || returned ? ExceptionFamily::V92 : ExceptionFamily::V90;
            manager.startCode =
                family | (result == Modulation::V92 ? Exception::SHORT_PHASE2_START : Exception::FRESH_START);
            manager.role = PcmRole(manager.parameters);
        }
        DpSchedulePhase2(manager);
    }
    // To the layers above, a V.8 in the middle of a call is part of a retrain, unless it leads away from the manager.
    if (!returned || !staysHere)
        Report(manager.eventSink, Status::TRAINING, Training::V8_FINISHED, result);
}

void DpChooseNextPhase(PumpManagerState& manager, ModulationMask result)
{
    manager.selected = manager.mask & result;
    ForgetAddedDelay(manager.record);
    if (manager.selected == Modulation::V90 || manager.selected == Modulation::V92)
        manager.phase.receive = DpEnterPcmPump;
    else if (manager.selected & (Modulation::V34 | Modulation::V34_HALF_DUPLEX))
        manager.phase.receive = DpEnterV34DataPump;
}

void DpReturnToV8(PumpManagerState& manager, V8Return how)
{
    constexpr BlockHandler RESTARTS[] = {
        DpRestartV8<Role::CALLING, 0>, DpRestartV8<Role::CALLING, StartOption::CLEARDOWN>,
        DpRestartV8<Role::ANSWERING, 0>, DpRestartV8<Role::ANSWERING, StartOption::ON_HOLD>};
    manager.startCode = BACK_FROM_V8;
    manager.phase.receive = RESTARTS[Raw(how)];
    manager.phase.transmit = CoreTxSilence;
}
