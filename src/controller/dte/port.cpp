// Bytes between the application and the controller, and flow control in both directions.
#include "controller/dte/port.h"

#include "base/control_characters.h"
#include "controller/call/call.h"
#include "controller/call/online.h"
#include "controller/call/test_loops.h"
#include "controller/dte/command_line.h"
#include "controller/dte/escape.h"
#include "controller/dte/response.h"
#include "controller/settings/fields.h"
#include "controller/v80/v80.h"
#include "link/line_rings.h"

#include <utility>

namespace {

/// A DTE that goes on sending is told to stop again after each further step of this many bytes.
constexpr int FLOW_STEP_BYTES = 128;
constexpr int GUARD_UNIT_TICKS = 2;

bool InCommandMode()
{
    return CtlCommands().commandModeActive || CtlEscape().onlineCommandMode;
}

bool InOnlineData()
{
    return CtlCall().state == CtlState::ONLINE && !InCommandMode();
}

bool HeldByDte()
{
    const uint32_t flow = CtlGetDteFlowControl();
    return ((flow & FLOW_XON_XOFF) && CtlDte().dteXoffReceived) || ((flow & FLOW_RTS_CTS) && !CtlDte().rtsOn);
}

/// Answers whether the byte was XON or XOFF, which never reach the line.
bool TakeFlowCharacter(DteState& dte, uint8_t byte)
{
    if (byte != dte.xonChar && byte != dte.xoffChar)
        return false;
    dte.dteXoffReceived = byte == dte.xoffChar;
    if (!dte.dteXoffReceived)
        CtlReport(Status::IO, IoEvent::READ_READY);
    return true;
}

void CountCharacters(uint32_t& total, int count)
{
    total += count;
    CtlReportConnectionInfo(ConnectionItem::CHARACTERS);
}

} // namespace

void CtlInitDte()
{
    DteState& dte = CtlDte();
    Zero(dte);
    dte.rate = RateBit(9600);
    dte.rtsOn = true;
}

void CtlRefreshDteCharacters()
{
    DteState& dte = CtlDte();
    dte.escapeChar = CtlApplyDteParity(CtlGetSReg(Reg::ESCAPE_CHAR));
    dte.crChar = char(CtlGetSReg(Reg::CR_CHAR));
    dte.lfChar = char(CtlGetSReg(Reg::LF_CHAR));
    dte.backspaceChar = char(CtlGetSReg(Reg::BACKSPACE_CHAR));
    dte.xonChar = CtlApplyDteParity(XON);
    dte.xoffChar = CtlApplyDteParity(XOFF);
    dte.escapeGuardTicks = CtlGetSReg(Reg::ESCAPE_GUARD) * GUARD_UNIT_TICKS;
}

void CtlEmptyDteRings()
{
    CtlDte().dteInput.Clear();
    CtlDte().dteOutput.Clear();
}

int CtlDteInput(ConstBytes bytes)
{
    DteState& dte = CtlDte();
    if (!bytes.empty())
        CtlRestartInactivityTimer();

    const int space = dte.dteInput.Space();
    if (space <= DTE_RING_BYTES - dte.flowLevel * FLOW_STEP_BYTES - dte.flowRaiseLevel)
        CtlSetDteFlowStop(dte.flowLevel + 1);
    if (Count(bytes) > space) {
        dte.inputOverflow = true;
        bytes = bytes.first(space);
    }
    bytes = bytes.first(V80ScanDteInput(bytes));
    if (bytes.empty())
        return 0;

    const bool inBandFlow =
        (CtlGetDteFlowControl() & FLOW_XON_XOFF) && (CtlConnection().connectionFlags & CONNECTION_RX_DATA);
    if (!inBandFlow) {
        CtlWatchForEscape(bytes);
        dte.tickCount = 0;
        dte.dteInput.Write(bytes);
        return Count(bytes);
    }
    // Whatever the report of an XON does comes between the bytes around it.
    for (const uint8_t byte : bytes) {
        CtlWatchForEscape(ConstBytes{&byte, 1});
        dte.tickCount = 0;
        if (!TakeFlowCharacter(dte, byte))
            dte.dteInput.Push(byte);
    }
    return Count(bytes);
}

int CtlDteInputRead(Bytes buffer)
{
    if (InCommandMode() || CtlHangingUp())
        return 0;
    DteState& dte = CtlDte();
    const int given = dte.dteInput.Read(buffer);
    if (dte.dteInput.Size() < dte.flowReleaseLevel || dte.dteInput.Empty())
        CtlSetDteFlowStop(0);
    return given;
}

int CtlDteInputSpace()
{
    return CtlDte().flowLevel ? 0 : CtlDte().dteInput.Space();
}

int CtlDteOutputWrite(ConstBytes bytes)
{
    DteState& dte = CtlDte();
    CtlTrafficMonitor().bytesQueued += Count(bytes);
    // Without error control, noise on the line would pass for activity.
    if (!bytes.empty() && CtlConnection().Protocol() != ErrorControl::NONE)
        CtlRestartInactivityTimer();

    const int written = dte.dteOutput.Write(bytes);
    if (written > 0 && std::exchange(dte.outputDrained, false))
        CtlReport(Status::IO, IoEvent::READ_READY);
    return written;
}

int CtlDteOutputSpace()
{
    return InOnlineData() ? CtlDte().dteOutput.Space() : 0;
}

int CtlOutputToDte(ConstBytes bytes)
{
    return CtlDteOutputSpace() > 0 ? CtlDteOutputWrite(bytes) : 0;
}

int CtlDteOutputRead(Bytes buffer)
{
    if (!InCommandMode() && HeldByDte())
        return 0;
    DteState& dte = CtlDte();
    const int given = dte.dteOutput.Read(buffer);
    if (dte.dteOutput.Empty())
        dte.outputDrained = true;
    CtlTrafficMonitor().bytesRead += given;
    return given;
}

int CtlPumpDeliverRxBytes(ConstBytes bytes)
{
    const int taken = CtlLoopingLocally() ? CorePutTxBytes(bytes) : V80WriteDteTransparent(bytes);
    CountCharacters(CtlConnection().rxChars, taken);
    return taken;
}

int CtlPumpFetchTxBytes(Bytes buffer)
{
    const int fetched = CtlLoopingLocally() ? CorePumpGetTxBytes(buffer) : CtlDteInputRead(buffer);
    const int given = V80DecodeDteTransparency(buffer, fetched);
    CountCharacters(CtlConnection().txChars, given);
    return given;
}

uint32_t CtlGetDteFlowControl()
{
    switch (setting::FLOW_CONTROL.Get<FlowSetting>()) {
    case FlowSetting::RTS_CTS: return FLOW_RTS_CTS;
    case FlowSetting::XON_XOFF: return FLOW_XON_XOFF;
    case FlowSetting::BOTH: return FLOW_RTS_CTS | FLOW_XON_XOFF;
    default: return 0;
    }
}

void CtlSetDteFlowStop(int level)
{
    DteState& dte = CtlDte();
    const bool release = level == 0;
    if (release && std::exchange(dte.inputOverflow, false))
        dte.spaceReportPending = true;

    // The level first: most calls, one for each read of the input ring, find it where they would put it.
    if (release ? dte.flowLevel == 0 : dte.flowLevel >= level)
        return;
    const uint32_t flow = CtlGetDteFlowControl();
    if (!flow)
        return;
    dte.flowLevel = static_cast<uint8_t>(level);
    if (flow & FLOW_RTS_CTS)
        CtlQueueCircuitReport(release);
    if ((flow & FLOW_XON_XOFF) && (CtlConnection().connectionFlags & CONNECTION_TX_DATA))
        CtlPrintf("%c", release ? dte.xonChar : dte.xoffChar);
}

void CtlReleaseDteFlow()
{
    CtlSetDteFlowStop(0);
    CtlDte().flowLevel = 0;
}

void CtlReportCircuit(Circuit circuit, bool on)
{
    CtlReport(Status::CIRCUIT, circuit, on);
    V80IndicateEvent(circuit, on);
}

void CtlQueueCircuitReport(bool ctsOn)
{
    CtlDte().ctsReportPending = true;
    CtlDte().ctsState = ctsOn;
    V80IndicateEvent(Circuit::CTS, ctsOn);
}

void CtlReportRts()
{
    CtlReport(Status::IO, IoEvent::READ_READY);
}

void CtlSendQueuedReports()
{
    DteState& dte = CtlDte();
    if (std::exchange(dte.ctsReportPending, false))
        CtlReport(Status::CIRCUIT, Circuit::CTS, dte.ctsState);
    if (std::exchange(dte.spaceReportPending, false))
        CtlReport(Status::IO, IoEvent::SPACE_AVAILABLE);
}
