// The controller's start and its tick.
#include "controller/controller.h"

#include "controller/call/blacklist.h"
#include "controller/call/hang_up.h"
#include "controller/call/hold.h"
#include "controller/call/line.h"
#include "controller/call/online.h"
#include "controller/call/ring.h"
#include "controller/call/test_loops.h"
#include "controller/call/v8bis_start.h"
#include "controller/caller_id/caller_id.h"
#include "controller/dte/command_line.h"
#include "controller/dte/escape.h"
#include "controller/dte/port.h"
#include "controller/fax/class1.h"
#include "controller/settings/country.h"
#include "controller/settings/identity.h"
#include "controller/settings/profile.h"
#include "controller/v80/v80.h"
#include "controller/v8bis/a8.h"
#include "controller/voice/voice.h"

#include <utility>

namespace {

constexpr Elapsed TICK_TIME = TICK_MS * ELAPSED_PER_MS;
/// Outside command mode long blocks bring more time than the steps use up.
constexpr Elapsed MAX_BACKLOG = 10 * TICK_TIME;

constexpr uint32_t JAPAN_START_UP_WAIT_TICKS = 200;
constexpr uint16_t DEFAULT_FLOW_RAISE_LEVEL = 6144;
constexpr uint16_t DEFAULT_FLOW_RELEASE_LEVEL = 2048;

void RunDeferredAction()
{
    if (const DeferredAction action = std::exchange(Controller().deferredAction, nullptr))
        action();
}

/// Answers whether the controller is taking commands.
bool Step()
{
    uint16_t& msClock = Controller().msClock;
    msClock = static_cast<uint16_t>(std::min(msClock + TICK_MS, UINT16_MAX));
    ++CtlDte().tickCount;
    BlkTick();
    CtlLineMonitorTick();
    V80ScanInbandCommands();
    CtlTrafficMonitorTick();
    CtlEscapeTick();
    CtlTestLoopTick();
    CtlHookTick();
    Fax1EchoGuardTick();
    CtlStateHandlers().tick();

    const auto takingCommands = [] { return CtlCommands().commandModeActive || CtlEscape().onlineCommandMode; };
    if (takingCommands()) {
        CtlReleaseDteFlow();
        CtlCommandTick();
    }
    return takingCommands();
}

void ReportIdleCircuits()
{
    CtlReportCircuit(Circuit::DCD, !setting::DCD_FOLLOWS_CARRIER.IsOn());
    CtlReportCircuit(Circuit::DSR, !setting::DSR_FOLLOWS_CALL.IsOn());
    CtlReportCircuit(Circuit::RI, false);
    CtlReportCircuit(Circuit::CTS, true);
}

} // namespace

void CtlDefer(DeferredAction action)
{
    DeferredAction& pending = Controller().deferredAction;
    if (!action || pending != CtlEndCall)
        pending = action;
}

void CtlInit(StatusSink outboundSink)
{
    Controller() = {.outboundSink = outboundSink};
    CtlSetProfileRecord(nullptr);
    CtlInitDte();
    CtlInitCommands();
    CtlLine().loopCurrentPresent = true;
    Core().onHook = true;
    CtlInitIdentity();
    CtlInitRegisterTables();
    CtlCountry().code = COUNTRY_UNITED_STATES;
    BlkInit();
    CtlStartController();
}

void CtlStartController()
{
    CtlApplyCountryByCode(CtlCountry().code);
    CtlLoadFactoryDefaults();
    CtlResetConnectionInfo(CtlConnection(), Cause::NO_PREVIOUS_CALL);
    CtlRestoreFromProfile();
    CtlApplySettings();
    CtlEndCall();
    CtlReport(Status::COUNTRY_CHANGED, CtlCountry().code);
    CtlApplyCountrySettings();
}

void CtlApplySettings()
{
    CtlDefer(nullptr);
    Controller().msClock = 0;

    CallState& call = CtlCall();
    call.state = CtlState::IDLE;
    call.pendingResult = ResultCode::NONE;
    call.inactivityTimer = 0;
    call.syncAccessMode = 0;

    DteState& dte = CtlDte();
    dte.tickCount = 0;
    dte.flowRaiseLevel = DEFAULT_FLOW_RAISE_LEVEL;
    dte.flowReleaseLevel = DEFAULT_FLOW_RELEASE_LEVEL;
    CtlRefreshDteCharacters();
    CtlEnterCommandMode();

    CtlEscape() = {};
    CtlHold() = {};
    CtlTrafficMonitor() = {};
    CtlResetV8bisStart();
    RingForgetCall();
    CidReset();
    A8Reset();
    V80Reset();
    VoiceReset();

    CtlLine().onHookTicks = CtlCountry().code == COUNTRY_JAPAN ? JAPAN_START_UP_WAIT_TICKS : 0;
    CtlSetHookState(ON_HOOK);
    ReportIdleCircuits();
}

void CtlControllerTick(Elapsed elapsed)
{
    RunDeferredAction();
    CtlSendQueuedReports();

    Elapsed& clock = Controller().tickClock;
    clock = std::min(clock + elapsed, MAX_BACKLOG);
    while (clock >= TICK_TIME) {
        clock -= TICK_TIME;
        if (!Step())
            break;
    }
}
