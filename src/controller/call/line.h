// The telephone line: the hook switch, the speaker, and what the loop current tells.
#pragma once

#include "base/types.h"

/// Watches the loop current for a telephone on the same line being picked up or put down.
struct ExtensionMonitor {
    int32_t slowCurrent; ///< averages, in uA
    int32_t fastCurrent;
    uint32_t settleTimer;
    bool holdOff; ///< the current is not steady: the line has just been seized, or is being dialled on
    bool extensionState;
    bool extensionCandidate;
    bool loopSeen;
};

struct LineState {
    bool speakerOn;
    uint32_t flashCountdown;
    uint32_t onHookTicks;    ///< left before the line may be seized again
    uint32_t offHookTicks;   ///< since it was seized
    uint32_t afterHookTicks; ///< left before a seized line is quiet enough for speech

    int32_t lineCurrent; ///< uA
    bool loopCurrentPresent;
    int overcurrentTicks;
    int noCurrentTicks;
    ExtensionMonitor monitor;
};

LineState& CtlLine();

/// ON_HOOK or OFF_HOOK.
void CtlSetHookState(int32_t hook);
/// Opens the loop for the time of S29.
void CtlStartFlash();
/// The speaker stays off while the line is on hook.
void CtlSetSpeaker(bool on);

void CtlSetLineCurrent(int32_t milliamperes);
void CtlReportLoopCurrent(bool present);
/// Dialling disturbs the loop current.
void CtlHoldOffExtensionMonitor(bool dialling);

void CtlHookTick();
void CtlLineMonitorTick();
