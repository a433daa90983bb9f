// The ends of a call. All of them lead to CtlEndCall.
#pragma once

#include "controller/call/call.h"

/// Disconnects the link or sends a long space, then goes on to CtlGoOnHook.
void CtlBeginHangup();
/// Holds the line until the far end clears down, or for the time of S38.
void CtlAwaitFarEndHangup();
/// Lets the pump clear down, then ends the call.
void CtlGoOnHook();
/// At once: puts the line on hook, files the call's figures, sends the pending result and returns to command mode.
void CtlEndCall();

/// Ends the call at once. Without a cause, one is inferred from how far the call came.
void CtlEndCallWith(ResultCode result);
void CtlEndCallWith(ResultCode result, Cause cause);
/// The same for event handlers: the end is deferred.
void CtlFailCall(ResultCode result);
void CtlFailCall(ResultCode result, Cause cause);

/// Starts and stops the wait that follows a loss of carrier.
void CtlWatchCarrier(const StatusRecord& record);
/// False if the wait ran out and ended the call.
bool CtlCarrierLossTick();

void CtlOnDtrDrop();
void CtlOnLineFault();
void CtlOnExtensionOffHook();

void CtlHangupEvent(const StatusRecord& record);
void CtlCleardownEvent(const StatusRecord& record);
void CtlHangupTick();
void CtlOnHookEvent(const StatusRecord& record);
void CtlOnHookTick();
