// The frame loop of phase 2: a receiver, the receive step, a transmitter and the transmit step, 200 times a second.
#include "pumps/v34/phase2/phase2.h"

#include "base/settings.h"
#include "pumps/v34/phase2/procedure.h"
#include "signal/dsp/vector.h"

namespace {

/// From this S91 setting on, the country's modems send softly enough to need a more sensitive receiver.
constexpr int LOW_TX_LEVEL = 15;

void V34Phase2RxTick(V34Phase2State& p)
{
    p.rxCount += PHASE2_FRAME;
    if (p.rxStep)
        p.rxStep(p);
    p.events = {};
}

void V34Phase2TxTick(V34Phase2State& p)
{
    p.txCount += PHASE2_FRAME;
    if (p.txStep)
        p.txStep(p);
}

void Receive(V34Phase2State& p, ConstSamples frame)
{
    switch (p.rxSignal) {
    case Phase2Signal::SILENCE:
    case Phase2Signal::QUICK_CONNECT: return;
    case Phase2Signal::L1:
    case Phase2Signal::L2: return V34Phase2ReceiveProbeSignal(p.probe, frame);
    default: return V34Phase2ReceiveDpsk(p.receiver, frame, p.hold.requesting, p.collector, p.events);
    }
}

void Transmit(V34Phase2State& p, Samples frame)
{
    switch (p.txSignal) {
    case Phase2Signal::SILENCE:
    case Phase2Signal::QUICK_CONNECT: return DspZero(frame);
    case Phase2Signal::L1:
    case Phase2Signal::L2: return V34Phase2SendProbeSignal(p.transmitter, frame);
    default: return V34Phase2SendDpsk(p.transmitter, p.events, frame);
    }
}

void V34Phase2PrepareTxFrame(V34Phase2State& p, Phase2Signal signal)
{
    const bool longPreamble = p.parameters->modeOptions & ModeOption::LONG_INFO_PREAMBLE;
    const Preamble preamble = longPreamble ? Preamble::LONG : Preamble::SHORT;
    switch (signal) {
    case Phase2Signal::INFO0: return V34BuildInfo0(p, preamble);
    case Phase2Signal::INFO0_AGAIN: return V34BuildInfo0(p, Preamble::SHORT);
    case Phase2Signal::INFO1: return V34QueueInfo1(p, preamble);
    case Phase2Signal::HOLD: return V92MohQueueFrame(p);
    default: return;
    }
}

void Stop(V34Phase2State& p)
{
    p.rxSignal = p.txSignal = Phase2Signal::SILENCE;
    p.rxStep = p.txStep = nullptr;
}

ModulationMask ModeOf(Exception startCode, const PumpStartParameters& parameters)
{
    if (!(parameters.v34Options & V34Option::PCM))
        return Modulation::V34;
    switch (FamilyOf(startCode)) {
    case ExceptionFamily::V90: return Modulation::V90;
    case ExceptionFamily::V92: return Modulation::V92;
    default: return Modulation::V34;
    }
}

void V34Phase2SelectStart(V34Phase2State& p, Exception startCode)
{
    if (p.mode == Modulation::V92) {
        switch (ConditionOf(startCode)) {
        case Exception::HOLD_OR_RECONNECT: return V92MohStart(p, HoldDisposition::RECONNECT);
        case Exception::HOLD_OR_CLEAR: return V92MohStart(p, HoldDisposition::CLEAR);
        case Exception::HOLD_OR_CLEAR_OUTGOING: return V92MohStart(p, HoldDisposition::CLEAR_OUTGOING);
        case Exception::HOLD_OR_HANG_UP: return V92MohStart(p, HoldDisposition::HANG_UP);
        case Exception::SHORT_PHASE2_START:
            DpSendEvent(Status::MODULATION, Modulation::V92);
            return V92ShortPhase2Start(p);
        default: break;
        }
    }
    V34Phase2BuildInfo0Flags(p);
    V34Phase2HandleException(p, startCode);
}

} // namespace

void V34Phase2Start(Role role, const PumpStartParameters& parameters, TrainingRecord& record, Exception startCode,
                    int32_t startDelay)
{
    V34Phase2State& p = V34Phase2();
    Stop(p);
    p.events = {};
    DpSendTrainingEvent(Training::PHASE2_STARTED, Raw(role));
    V34Phase2ResetSamplePath(p.path);

    p.mode = ModeOf(startCode, parameters);
    p.role = role;
    p.parameters = &parameters;
    p.record = &record;
    p.resumeToneAfterProbing = p.hold.requesting = false;
    record.turnAroundDelay = Wrap16(startDelay);
    p.startDelay = Phase2TimeToSamples(record.turnAroundDelay);

    record.shortPhase2 = false;
    record.quickConnect = record.quickConnect && p.mode == Modulation::V92 && V92ShortPhase2Allowed(parameters);
    V34Phase2SelectStart(p, startCode);
}

void V34Phase2RxBlock(Samples block)
{
    V34Phase2State& p = V34Phase2();
    if (p.rxSignal == Phase2Signal::QUICK_CONNECT) {
        V34Phase2ReceiveQc(p, block);
        return V34Phase2RxTick(p);
    }

    V34Phase2PutBlock(p.path, block);
    for (ConstSamples frame; !(frame = V34Phase2TakeFrame(p.path)).empty();) {
        Receive(p, frame);
        V34Phase2RxTick(p);
        Transmit(p, p.path.txHistory.Newest());
        V34Phase2PutFrame(p.path);
        V34Phase2TxTick(p);
    }
}

void V34Phase2TxBlock(Samples block)
{
    V34Phase2State& p = V34Phase2();
    if (p.txSignal != Phase2Signal::QUICK_CONNECT)
        return V34Phase2TakeBlock(p.path, block);
    V34Phase2SendQcTone(p.transmitter, block);
    V34Phase2TxTick(p);
}

bool V34Phase2Control(CoreMessage& message)
{
    V34Phase2State& p = V34Phase2();
    switch (message.type) {
    case Message::SET_BAND_EDGE_THRESHOLD: p.bandEdgeThreshold = message.Get(1); return true;
    case Message::PUMP_HOLD_ANSWER: p.hold.disposition = message.Get<HoldDisposition>(1); return true;
    default: return false;
    }
}

void V34Phase2SendSignal(V34Phase2State& p, Phase2Signal signal)
{
    p.txSignal = signal;
    p.transmitter.bits.allOnes = signal == Phase2Signal::ONES;
    V34Phase2SetDpskGain(p.transmitter, signal);
    V34Phase2SetProbeGain(p.transmitter, signal);
    V34Phase2PrepareTxFrame(p, signal);
}

void V34Phase2ListenFor(V34Phase2State& p, Phase2Signal signal)
{
    p.rxSignal = signal;
    InfoCollector& collector = p.collector;
    switch (signal) {
    case Phase2Signal::INFO0: return V34Phase2SetInfoCollector(collector, V34Phase2Info0RxLength(p));
    case Phase2Signal::INFO1: return V34Phase2SetInfoCollector(collector, p.Calling() ? INFO1A_BITS : INFO1C_BITS);
    case Phase2Signal::INFO0_OR_HOLD: return V34Phase2SetInfoCollector(collector, HOLD_BITS, V34Phase2Info0RxLength(p));
    case Phase2Signal::HOLD: return V34Phase2SetInfoCollector(collector, HOLD_BITS);
    default: return V34Phase2SetInfoCollector(collector, 0);
    }
}

void V34Phase2TuneTo(V34Phase2State& p, Role sender)
{
    V34Phase2InitReceiver(p.receiver, sender, CtlGetSReg(Reg::DATA_TX_LEVEL) >= LOW_TX_LEVEL);
    V34Phase2SetInfoCollector(p.collector, 0);
}

void V34Phase2ResetDpsk(V34Phase2State& p)
{
    V34Phase2InitTransmitter(p.transmitter, p.role);
    V34Phase2TuneTo(p, Opposite(p.role));
}

void V34Phase2ResetSignals(V34Phase2State& p)
{
    V34Phase2ResetRxHistory(p.path);
    V34Phase2ResetTxHistory(p.path);
    p.path.combOn = false;
    V34Phase2ResetDpsk(p);
}

void V34Phase2ReturnToV8(V34Phase2State& p, V8Return how)
{
    Stop(p);
    DpSendTrainingEvent(Training::RETURN_TO_V8, Raw(how));
}

void V34Phase2GiveUp(V34Phase2State& p)
{
    Stop(p);
    DpSendEvent(Status::CLEARDOWN);
}
