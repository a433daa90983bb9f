// The controller's part in V.92 modem-on-hold. The exchange itself is the pump's.
#pragma once

#include "base/status.h"

constexpr int32_t HOLD_UNANSWERED = -1;

struct HoldState {
    bool inProgress;
    bool reportPending;  ///< +PMHR waits for the far end's answer
    int32_t grantedCode; ///< the time granted, coded as for +PMHT, or HOLD_UNANSWERED
    uint32_t clock;      ///< ticks left of it
};

HoldState& CtlHold();

/// The settings, the country and the connection all allow a hold.
bool CtlHoldPossible();
/// Notes that a request is on its way to the far end.
void CtlMarkHoldRequested();
/// False while the connection is not in data mode.
bool CtlRequestHold();
/// Returns from a hold, or with `cleardown` ends the call that is on hold.
void CtlResumeFromHold(bool cleardown);
/// Flashes the hook to reach the waiting call; false unless a call is on hold.
bool CtlFlashOnHold();

void CtlHoldEvent(const StatusRecord& record);
void CtlHoldTick();
