// Caller ID, on hook and during a data call, as the rest of the controller sees it.
#pragma once

#include "base/status.h"

void CidReset();
void CidHookChanged(bool onHook);

/// A reception is expected, so answering must wait.
bool CidWindowOpen();
bool CidHaveData();
void CidReportToDte(bool formatted);

// The idle state.
void CidOnRingStart(int32_t pauseMs);
void CidOnRingEnd(int32_t ringMs);
void CidOnShortBurst();
void CidIdleEvent(const StatusRecord& record);
void CidIdleTick();

// On line. The first two interrupt the data call: after a call-waiting tone, and after the alerting signal itself.
void CidAwaitAlert();
void CidAcknowledgeAlert();
void CidOnHoldEvent(const StatusRecord& record);
void CidOnHoldTick();
