// On-line data: CONNECT, and all that can happen to a call that is up.
#pragma once

#include "controller/call/call.h"

/// Switched on by %D: tells the pump whether the DTE has use for the line's full rate.
struct TrafficMonitor {
    bool enabled;
    bool pumpIdling; ///< as the pump's last report of data mode said
    int ticks;
    int quietPeriods;
    int bytesQueued; ///< for the DTE
    int bytesRead;   ///< by the DTE
};

TrafficMonitor& CtlTrafficMonitor();

void CtlEnableTrafficMonitor(bool enable);
void CtlRestartTrafficMonitor(bool pumpIdling);
void CtlTrafficMonitorTick();

/// Sends CONNECT.
void CtlEnterOnlineData();
/// Sends OK and takes commands while the call stays up; does nothing outside on-line data.
void CtlEscapeToCommandMode();
void CtlRestartInactivityTimer();

/// Sends a break to the far end in the way that \K sets.
void CtlSendBreak(uint32_t ms);
/// Acts on a break from the DTE.
void CtlOnDteBreak(uint32_t ms);

void CtlOnlineEvent(const StatusRecord& record);
void CtlResumeEvent(const StatusRecord& record);
void CtlOnlineTick();
