// The start-up of a data call.
#include "signal/framework/data_call.h"

#include "signal/framework/answer_tone.h"
#include "signal/framework/data_pumps.h"
#include "signal/fsk/fsk.h"
#include "signal/tones/call_waiting.h"

namespace {

using namespace Modulation;

constexpr ModulationMask MANAGED = V8 | V34;
constexpr RateMask V23_FORWARD_RATE = RateBit(1200);
constexpr RateMask V23_BACKWARD_RATE = RateBit(75);
constexpr int LOOPBACK_OCTETS = 48;

/// The mask less the modulations that have none of the rates.
ModulationMask Pruned(ModulationMask mask, RateMask rates)
{
    if (!(rates & RateRange(2400, 33600)))
        mask &= ~V34;
    if (!(rates & RateRange(4800, 19200)))
        mask &= ~V32;
    if (!(rates & RateRange(1200, 2400)))
        mask &= ~V22;
    if (!(rates & RateBit(300)))
        mask &= ~(V21 | BELL103);
    if (!(rates & V23_FORWARD_RATE) || !(rates & V23_BACKWARD_RATE))
        mask &= ~V23;
    return mask;
}

bool StartFirstOf(std::initializer_list<ModulationMask> preference, ModulationMask mask)
{
    const ModulationMask type = FirstOf(preference, mask);
    return type && DpSelectPump(type);
}

void DpLoopbackTxBlock(Samples block)
{
    const CallStartState& call = CallStart();
    std::array<uint8_t, LOOPBACK_OCTETS> octets;
    call.rxSink(Bytes{octets}.first(call.txSource(octets)));
    CoreTxSilence(block);
}

bool DpStartTestCall(CallStartState& call)
{
    switch (TestFunctionOf(call.startParameters)) {
    case TestFunction::LOCAL_DIGITAL_LOOP:
        call.slots.transmit = DpLoopbackTxBlock;
        Report(call.eventSink, Status::TRAINING, Training::LOCAL_DIGITAL_LOOP_STARTED);
        return true;
    case TestFunction::LOCAL_ANALOGUE_LOOP:
        if (!StartFirstOf({V22}, call.modulationMask))
            return false;
        call.slots.receive = DpNoOp;
        call.slots.transmit = V22ProcessBlock;
        return true;
    default: return false;
    }
}

void DpReportModulation(ModulationMask modulation)
{
    CallStartState& call = CallStart();
    call.modulationReported = true;
    Report(call.eventSink, Status::MODULATION, modulation);
    if (modulation != V21 && modulation != BELL103 && modulation != V23)
        return;

    // FSK needs no training.
    const auto rateFrom = [=](Role sender) {
        if (modulation != V23)
            return RateBit(300);
        return sender == Role::ANSWERING ? V23_FORWARD_RATE : V23_BACKWARD_RATE;
    };
    Report(call.eventSink, Status::RX_RATE, rateFrom(Opposite(call.role)));
    Report(call.eventSink, Status::TX_RATE, rateFrom(call.role));
    Report(call.eventSink, Status::RX_DATA_MODE);
    Report(call.eventSink, Status::TX_DATA_MODE);
}

bool IsConnectionReport(Status code)
{
    return code == Status::RX_RATE || code == Status::TX_RATE || code == Status::RX_DATA_MODE ||
           code == Status::TX_DATA_MODE;
}

void ScheduleSwitch(CallStartState& call, ModulationMask type)
{
    call.switchPending = true;
    call.pumpType = type;
}

void FollowV8(CallStartState& call, ModulationMask chosen)
{
    // The pump manager carries on by itself with its own modulations.
    if (chosen != V34 && chosen != V90 && chosen != V92)
        ScheduleSwitch(call, chosen);
    if (chosen == NONE)
        Report(call.eventSink, Status::CLEARDOWN);
    else
        DpReportModulation(chosen);
}

} // namespace

bool DpStartDataCall(Role role, ModulationMask mask, const PumpStartParameters& parameters, ByteSink rxSink,
                     ByteSource txSource, StatusSink eventSink, int32_t codecDelay)
{
    mask = Pruned(mask, parameters.rateMask);
    CallStartState& call = CallStart();
    call = {role, mask, parameters, codecDelay, rxSink, txSource, eventSink, NO_PUMP};
    ToneSetupCallWaitingBank();

    if (mask == V25)
        return DpSelectPump(V25);
    if (TestFunctionOf(parameters) != TestFunction::NONE)
        return DpStartTestCall(call);
    if (parameters.callFunction & CallFunction::FORCED)
        return StartFirstOf({V34, V32, V22, V21, V23}, mask);
    if (!(mask & DATA_MODULATIONS))
        return false;
    if (parameters.modeOptions & ModeOption::AUTOMODE)
        return !(mask & MANAGED) || DpSelectPump(V34);
    if (!(mask & MANAGED ? DpSelectPump(V34) : StartFirstOf({V32, V22, V21, BELL103, V23}, mask)))
        return false;
    DpReportModulation(call.pumpType);
    return true;
}

bool DpSelectPump(ModulationMask type)
{
    CallStartState& call = CallStart();
    call.pumpType = type;
    call.slots = NO_PUMP;
    const auto install = [&](bool started, PumpHandlers handlers) {
        if (started)
            call.slots = handlers;
        return started;
    };

    switch (type) {
    case V25: AutoStartAnswerTone(); return install(true, {DpNoOp, AutoAnswerToneTxBlock, CtlDeclineRequest});
    case V8:
    case V34:
        return install(DpStartV34Family(call.role, call.modulationMask, call.startParameters, call.rxSink,
                                        call.txSource, DpFilterPumpEvent, call.codecDelay),
                       {DpRxTrampoline, DpTxTrampoline, DpHandleControl});
    case V21:
    case V23:
    case BELL103:
        return install(FskStart(call.role, type, call.rxSink, call.txSource, DpFilterPumpEvent,
                                type == V23 ? FskClock::TRACK : FskClock::SNAP),
                       {FskRxBlock, FskTxBlock, FskHandleControl});
    case V22:
        return install(V22Start(call.role, call.startParameters, call.rxSink, call.txSource, DpFilterPumpEvent),
                       {V22ReceiveBlock, V22TransmitBlock, V22HandleMessage});
    case V32:
        return install(V32Start(call.role, type, call.startParameters, call.rxSink, call.txSource, DpFilterPumpEvent,
                                call.codecDelay),
                       {V32ReceiveBlock, V32TransmitBlock, V32HandleMessage});
    default: return true;
    }
}

void DpDataRxBlock(Samples block)
{
    CallStartState& call = CallStart();
    if (call.switchPending) {
        call.switchPending = false;
        DpSelectPump(call.pumpType);
    }
    call.slots.receive(block);
}

void DpTxBlockTrampoline(Samples block)
{
    CallStart().slots.transmit(block);
}

bool DpControlTrampoline(CoreMessage& message)
{
    return CallStart().slots.control(message);
}

bool DpHandleDataControl(CoreMessage& message)
{
    const CallStartState& call = CallStart();
    if (message.type == Message::LOOPBACK_TEST && call.slots.transmit == DpLoopbackTxBlock &&
        TestFunctionOf(StartParametersOf(message)) == TestFunction::NONE) {
        DpSelectPump(NONE);
        Report(call.eventSink, Status::TRAINING, Training::LOCAL_DIGITAL_LOOP_FINISHED);
        return true;
    }
    if (message.type == Message::WATCH_CALL_WAITING) {
        ToneArmCallWaiting(message.Get<bool>(1));
        return true;
    }
    return call.slots.control(message);
}

void DpFilterPumpEvent(PumpEvent& event)
{
    CallStartState& call = CallStart();
    // Automode settles on V.22 without a word when the pump's own handshake succeeds, and the controller takes the
    // modulation as the start of a connection, before its rates.
    if (IsConnectionReport(event.code) && !call.modulationReported && !(call.pumpType & MANAGED))
        DpReportModulation(call.pumpType);
    call.eventSink(event);
    if (event.code != Status::TRAINING)
        return;

    const auto modulation = event.Get<ModulationMask>(2);
    switch (event.Get<Training>(1)) {
    case Training::AUTOMODE_TRYING:
        if (!(modulation & MANAGED))
            ScheduleSwitch(call, modulation);
        break;
    case Training::AUTOMODE_COMPLETED: DpReportModulation(modulation); break;
    case Training::V8_FINISHED: FollowV8(call, modulation); break;
    case Training::ANSPCM_FINISHED: DpReportModulation(modulation | V92); break;
    default: break;
    }
}
