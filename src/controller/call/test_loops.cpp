// Starting, timing and ending the loop tests.
#include "controller/call/test_loops.h"

#include "controller/call/handshake.h"
#include "controller/call/hang_up.h"
#include "controller/call/negotiation.h"
#include "controller/dte/command_line.h"
#include "controller/dte/port.h"
#include "link/line_rings.h"

namespace {

/// Asks the pump for the test in CtlTestLoop(), which may be none.
bool RequestTest()
{
    const TestLoopState& test = CtlTestLoop();
    const ModulationSettings settings = CtlGetModulationSettings();
    PumpStartParameters parameters = CtlBuildStartParameters(settings);
    parameters.callFunction = CallFunction::TEST.Placed(Raw(test.function)) |
                              (test.selfTest ? CallFunction::SELF_TEST : 0) |
                              (setting::GRANT_REMOTE_LOOP.IsOn() ? CallFunction::GRANT_REMOTE_LOOP : 0);
    CoreMessage message = StartMessage(Message::LOOPBACK_TEST, CtlCall().role, settings.modulations, parameters);
    return CoreDispatchMessage(message);
}

void AnnounceLoop(TestLoopState& test)
{
    test.started = true;
    CtlSendResultCode(test.selfTest ? ResultCode::OK : ResultCode::CONNECT);
    if (test.selfTest)
        CtlEnterCommandMode();
    else
        CtlLeaveCommandMode();
}

} // namespace

void CtlStartTestTimer()
{
    CtlTestLoop().loopbackTimer = CtlGetSReg(Reg::TEST_TIMER) * TICKS_PER_SECOND;
}

void CtlAnalogLoopTestStart()
{
    CtlLeaveCommandMode();
    CtlBeginCall(Role::CALLING);
    CtlPrepareLineForPump(Reg::DATA_TX_LEVEL);
    CtlCall().state = CtlState::HANDSHAKE;
    if (!RequestTest()) {
        CtlTestLoop() = {};
        CtlEndCallWith(ResultCode::COMMAND_ERROR);
    }
}

bool CtlConnectTestLoop()
{
    CtlCall().state = CtlState::ONLINE;
    if (!CtlStartBufferedLink())
        return false;
    AnnounceLoop(CtlTestLoop());
    CtlStartTestTimer();
    CtlReportCircuit(Circuit::DCD, true);
    return true;
}

void CtlLoopbackTestStart()
{
    CtlStartTestTimer();
    if (!RequestTest()) {
        CtlTestLoop() = {};
        CtlSendResultCode(ResultCode::COMMAND_ERROR);
    }
}

void CtlLoopbackTestEnd()
{
    const TestLoopState test = CtlTestLoop();
    CtlCloseTestLoop();
    switch (test.function) {
    case TestFunction::NONE: break;
    case TestFunction::LOCAL_DIGITAL_LOOP: CoreFlushTxRing(); break;
    case TestFunction::LOCAL_ANALOGUE_LOOP: CtlEndCallWith(ResultCode::NONE); break;
    case TestFunction::REMOTE_DIGITAL_LOOP: RequestTest(); break;
    }
    if (test.started)
        CtlSendResultCode(ResultCode::OK);
}

void CtlCloseTestLoop()
{
    if (const TestLoopState& test = CtlTestLoop(); test.selfTest && test.started)
        CtlPrintf("\r\n%d\r\n", test.errorCount);
    CtlTestLoop() = {};
}

void CtlTestOptionOn()
{
    Dispatch(Message::SET_DTE_OPTION, true);
}

void CtlTestOptionOff()
{
    Dispatch(Message::SET_DTE_OPTION, false);
}

void CtlTestLoopEvent(const StatusRecord& record)
{
    TestLoopState& test = CtlTestLoop();
    if (test.selfTest && record.Is(Status::MEASUREMENT, Measurement::SELF_TEST_ERRORS))
        test.errorCount += record.Get(2);
    if (test.function != TestFunction::REMOTE_DIGITAL_LOOP || test.started)
        return;

    if (record.Is(Status::TRAINING, Training::REMOTE_DIGITAL_LOOP_STARTED)) {
        AnnounceLoop(test);
    } else if (record.Is(Status::TRAINING, Training::REMOTE_DIGITAL_LOOP_FINISHED)) {
        CtlSendResultCode(ResultCode::COMMAND_ERROR);
        CtlDefer(CtlLoopbackTestEnd);
    }
}

void CtlTestLoopTick()
{
    if (CountDown(CtlTestLoop().loopbackTimer)) {
        CtlLoopbackTestEnd();
        CtlEnterCommandMode();
    }
}

void CtlTestTick()
{
    DteState& dte = CtlDte();
    if (!dte.dteInput.Empty() && WithoutParity(dte.dteInput.Pop()) != dte.lfChar)
        CtlEndCallWith(ResultCode::OK);
}
