// The AT controller as the core sees it. It has no thread: everything happens in these calls.
#pragma once

#include "base/core.h"

/// The controller works in steps of this much sample time, and its timers count them.
constexpr int TICK_MS = 10;
constexpr int TICKS_PER_SECOND = 1000 / TICK_MS;

/// Counts a running timer down and answers whether that ended it. A timer at zero is stopped.
template <typename Timer>
bool CountDown(Timer& timer)
{
    return timer > 0 && --timer == 0;
}

using DeferredAction = void (*)();

struct ControllerState {
    StatusSink outboundSink;
    DeferredAction deferredAction;
    Elapsed tickClock; ///< sample time not yet turned into steps
    uint16_t msClock;  ///< since the character counts were last reported
};

ControllerState& Controller();

template <typename... Values>
void CtlReport(Status code, Values... values)
{
    Report(Controller().outboundSink, code, values...);
}

/// Runs an action once the present block is done. Event handlers use it because their caller may be the very service
/// that the action replaces. A later request displaces an earlier one, unless that ends the call; null cancels any.
void CtlDefer(DeferredAction action);

void CtlInit(StatusSink outboundSink);
/// Starts afresh from the stored profile.
void CtlStartController();
/// Returns to idle and puts the current settings into effect.
void CtlApplySettings();

void CtlControllerTick(Elapsed elapsed);
/// The core's status sink while the controller is on.
void CtlHandleStatus(StatusRecord& record);
/// Answers whether the controller took the message.
bool CtlFilterMessage(CoreMessage& message);
