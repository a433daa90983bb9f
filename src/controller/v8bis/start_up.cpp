// The states in which the DTE follows or conducts V.8 and V.8bis, and the way from them to the modulation.
#include "controller/call/handshake.h"
#include "controller/call/hang_up.h"
#include "controller/dte/command_line.h"
#include "controller/fax/class1.h"
#include "controller/v8bis/a8.h"
#include "link/v8bis/v8bis.h"
#include "signal/v8/v8.h"

namespace {

using namespace Modulation;

constexpr uint32_t MENU_WAIT_TICKS = 5 * TICKS_PER_SECOND;
constexpr ModulationMask NEED_V8 = V25 | V8 | V34 | V34_HALF_DUPLEX | V34_CONTROL_CHANNEL;
constexpr ModulationMask BUILT_ON_V34 = X2 | V90 | QUIBRAX;

/// The numbers of +A8A and +A8C.
struct SignalNumber {
    uint32_t signal;
    int number;
};

constexpr int ANSAM_NUMBER = 1;
constexpr int ANS_NUMBER = 2;
constexpr int MODEM_SIGNAL_NUMBER = 3;
constexpr SignalNumber ANSWER_SIGNALS[] = {{V21, 4}, {V22, 5}, {V32, 6}, {V34, 7}};
constexpr SignalNumber CALLING_SIGNALS[] = {
    {SIGNAL_FAX_CALLING_TONE, 1}, {SIGNAL_CALLING_TONE, 2}, {V32, MODEM_SIGNAL_NUMBER}};

/// 0 if none of them is among the signals.
int NumberOf(std::span<const SignalNumber> rows, uint32_t signals)
{
    const auto row = std::ranges::find_if(rows, [=](const SignalNumber& each) { return signals & each.signal; });
    return row == rows.end() ? 0 : row->number;
}

bool Answering()
{
    return CtlCall().role == Role::ANSWERING;
}

bool Reporting()
{
    return Answering() ? A8().a8Answer > A8Answer::AUTOMATIC : A8().a8Originate > A8Originate::AUTOMATIC;
}

bool DteConducts()
{
    return Reporting() && (Answering() ? A8().a8Answer <= A8Answer::SILENT : A8().a8Originate <= A8Originate::SILENT);
}

void Indicate(const char* format, uint32_t value)
{
    if (Reporting())
        CtlPrintf(format, value);
}

void PrintOctets(const uint8_t* octets, int count)
{
    for (int i = 0; i < std::min(count, A8_MAX_OCTETS); ++i)
        CtlPrintf("%2h", octets[i]);
}

/// Ends the command that was waiting, if one was.
void TurnToDte()
{
    CtlSendResultCode(ResultCode::OK);
    CtlEnterCommandMode();
}

void StartModulation()
{
    if (!CtlIsClass(ServiceClass::FAX))
        CtlStartDataHandshake(CtlCall().role);
    else if (Answering())
        Fax1StartAnswerTone();
    else
        Fax1AnswerV21();
}

void AwaitDte()
{
    CtlStopServices();
    CtlCall().state = CtlState::A8_AWAITING_DTE;
}

/// V.8 has come to nothing.
void Proceed()
{
    A8().a8MenuWait = 0;
    if (!DteConducts())
        return StartModulation();
    if (CtlCall().state != CtlState::A8_ANSWERING)
        AwaitDte();
    TurnToDte();
}

void BeginExchange()
{
    A8().a8Result = NONE;
    A8().a8MenuWait = MENU_WAIT_TICKS;
    CtlStartCarrierWait();
}

PumpStartParameters V8Parameters(const ModulationSettings& settings)
{
    PumpStartParameters parameters = CtlBuildStartParameters(settings);
    parameters.modeOptions &= ~(ModeOption::SEND_CI | (Answering() ? 0 : ModeOption::AUTOMODE));
    parameters.callFunction |= CallFunction::REPORT_SIGNAL_ONLY;
    parameters.callFunction &= ~CallFunction::SKIP_ANSWER_TONE;
    if (Answering() && A8().a8Answer == A8Answer::SILENT)
        parameters.callFunction |= CallFunction::SKIP_ANSWER_TONE;
    // The modulation is started anew after V.8, which a quick connect would not survive.
    parameters.startOptions |= StartOption::NO_QUICK_CONNECT;
    return parameters;
}

void StartV8()
{
    BeginExchange();
    CtlPrepareLineForPump(Reg::DATA_TX_LEVEL);
    const ModulationSettings settings = CtlGetModulationSettings();
    CoreMessage start =
        StartMessage(Message::START_DATA_CALL, CtlCall().role, settings.modulations | V8 | V34, V8Parameters(settings));
    if (!CoreDispatchMessage(start))
        return CtlEndCallWith(ResultCode::COMMAND_ERROR);

    A8State& a8 = A8();
    if (a8.a8CallFunction)
        Dispatch(Message::CONTROL_V8, V8Control::SET_CALL_FUNCTION, a8.a8CallFunction);
    if (DteConducts()) {
        Dispatch(Message::CONTROL_V8, V8Control::HOST_SUPPLIES_MENUS);
        Dispatch(Message::CONTROL_V8, V8Control::SET_TIMEOUT, CtlGetSReg(Reg::CARRIER_WAIT));
    }
    a8.a8Result = settings.modulations & ~NEED_V8;
    CtlCall().state = Answering() ? CtlState::A8_ANSWERING : CtlState::A8_CALLING;
    if (Answering() && DteConducts())
        CtlEnterCommandMode();
}

void OnMenu(const StatusRecord& record)
{
    if (Reporting()) {
        CtlPrintf("\r\n+A8M:");
        PrintOctets(record.Get<const uint8_t*>(3), record.Get(2));
        CtlPrintf("\r\n");
    }
    CtlCall().state = CtlState::A8_MENUS_EXCHANGED;
    if (DteConducts())
        TurnToDte();
}

void CleardownEvent(const StatusRecord& record)
{
    if (IsCleardown(record))
        CtlFailCall(ResultCode::NO_CARRIER);
}

void CallingEvent(const StatusRecord& record)
{
    CleardownEvent(record);
    if (record.Is(Status::TRAINING, Training::V8_ANS_DETECTED)) {
        Indicate("\r\n+A8A:%D\r\n", ANS_NUMBER);
        CtlDefer(Proceed);
    } else if (record.Is(Status::TRAINING, Training::V8_ANSAM_DETECTED)) {
        Indicate("\r\n+A8A:%D\r\n", ANSAM_NUMBER);
        CtlCall().state = CtlState::A8_AWAITING_JM;
        if (DteConducts())
            TurnToDte();
    }
}

void AwaitJmEvent(const StatusRecord& record)
{
    CleardownEvent(record);
    if (record.Is(Status::MEASUREMENT, Measurement::JM_DATA))
        OnMenu(record);
}

void IndicateCi(const StatusRecord& record)
{
    if (record.Is(Status::TRAINING, Training::V8_CI_DETECTED))
        Indicate("\r\n+A8I:%H\r\n", record.Get(2));
}

void AnsweringEvent(const StatusRecord& record)
{
    CleardownEvent(record);
    IndicateCi(record);
    if (record.Is(Status::MEASUREMENT, Measurement::CM_DATA)) {
        OnMenu(record);
    } else if (record.code == Status::MODEM_SIGNAL) {
        Indicate("\r\n+A8C:%D\r\n", MODEM_SIGNAL_NUMBER);
        A8().a8Result = record.Get<ModulationMask>(1);
        CtlDefer(Proceed);
    }
}

void MenusExchangedEvent(const StatusRecord& record)
{
    CleardownEvent(record);
    if (!record.Is(Status::TRAINING, Training::V8_FINISHED))
        return;
    const auto agreed = record.Get<ModulationMask>(2);
    if (agreed == NONE)
        return CtlFailCall(ResultCode::NO_CARRIER);
    A8().a8Result = agreed | (agreed & BUILT_ON_V34 ? V34 : 0);
    Indicate("\r\n+A8J:%D\r\n", 1);
    CtlDefer(CtlCommands().commandModeActive ? AwaitDte : StartModulation);
}

void IndicateV8bis(const StatusRecord& record)
{
    CtlPrintf("\r\n+A8R:%L", record.Get(1));
    for (const int word : {2, 4}) {
        if (record.Get(word + 1) != 0)
            CtlPrintf(",");
        PrintOctets(record.Get<const uint8_t*>(word), record.Get(word + 1));
    }
    CtlPrintf("\r\n");
}

void V8bisEventHandler(const StatusRecord& record)
{
    IndicateCi(record);
    if (record.code == Status::A8R_INDICATION) {
        IndicateV8bis(record);
        CtlStartCarrierWait();
    } else if (record.code == Status::A8T_FINISHED) {
        CtlEnterCommandMode();
    }
}

void WaitTick()
{
    CtlSetupContinues();
}

void MenuWaitTick()
{
    if (!CtlSetupContinues() || !CountDown(A8().a8MenuWait))
        return;
    Indicate("\r\n+A8M:%D\r\n", 0);
    Proceed();
}

/// What the DTE types during a transmission is its next command, and aborts nothing.
void V8bisTick()
{
    if (CountDown(CtlCall().originateTimer))
        CtlEndCallWith(ResultCode::NO_CARRIER, Cause::CONNECTION_TIMEOUT);
}

} // namespace

StateHandlers A8StateHandlers(CtlState state)
{
    switch (state) {
    case CtlState::A8_CALLING: return {CallingEvent, WaitTick};
    case CtlState::A8_AWAITING_JM: return {AwaitJmEvent, MenuWaitTick};
    case CtlState::A8_ANSWERING: return {AnsweringEvent, MenuWaitTick};
    case CtlState::A8_MENUS_EXCHANGED: return {MenusExchangedEvent, WaitTick};
    case CtlState::A8_AWAITING_DTE: return {CleardownEvent, WaitTick};
    default: return {V8bisEventHandler, V8bisTick};
    }
}

void A8StartV8bis()
{
    A8State& a8 = A8();
    CtlStartCarrierWait();
    CtlPrepareLineForPump(Reg::DATA_TX_LEVEL);
    const V8bisRecord none{};
    if (Dispatch(Message::START_V8BIS, V8BIS_RESPONDING, V8bisOption::HOST_MODE, &none))
        Dispatch(Message::CONTROL_V8BIS, 0, 0, 0, 0, 0, a8.a8SignalEnable, a8.a8MessageEnable, a8.a8SuppressDelay);
    a8.a8V8bisStarted = true;
    CtlCall().state = CtlState::A8_V8BIS;
    TurnToDte();
}

bool A8OnAnswerTone(uint32_t signals)
{
    if (const int number = NumberOf(ANSWER_SIGNALS, signals)) {
        BeginExchange();
        Indicate("\r\n+A8A:%D\r\n", number);
        CtlDefer(Proceed);
    } else if (signals & V25) {
        CtlDefer(StartV8);
    } else if ((signals & SIGNAL_V8BIS) && A8AwaitsV8bis()) {
        CtlDefer(A8StartV8bis);
    } else {
        return false;
    }
    return true;
}

void A8OnCallingSignals(uint32_t signals)
{
    const int number = NumberOf(CALLING_SIGNALS, signals);
    if (number == 0 && A8().a8Answer != A8Answer::DISABLED_WITH_ANS)
        return StartV8();
    BeginExchange();
    if (number != 0)
        Indicate("\r\n+A8C:%D\r\n", number);
    CtlCall().state = CtlState::A8_ANSWERING;
    Proceed();
}

bool A8ContinueCall()
{
    switch (CtlCall().state) {
    case CtlState::A8_ANSWERING: CtlDefer(StartV8); return true;
    case CtlState::A8_MENUS_EXCHANGED: return !Answering() && Dispatch(Message::CONTROL_V8, V8Control::ALLOW_CJ);
    case CtlState::A8_AWAITING_DTE: CtlDefer(StartModulation); return true;
    default: return false;
    }
}
