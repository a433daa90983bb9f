#include "controller/caller_id/caller_id.h"

void CidReset() {}
void CidHookChanged(bool) {}
bool CidWindowOpen()
{
    return {};
}
bool CidHaveData()
{
    return {};
}
void CidReportToDte(bool) {}
void CidOnRingStart(int32_t) {}
void CidOnRingEnd(int32_t) {}
void CidOnShortBurst() {}
void CidIdleEvent(const StatusRecord&) {}
void CidIdleTick() {}
void CidAwaitAlert() {}
void CidAcknowledgeAlert() {}
void CidOnHoldEvent(const StatusRecord&) {}
void CidOnHoldTick() {}
