// The idle state: telling rings from other disturbances of the line, counting them, and deciding to answer.
#pragma once

#include "controller/call/call.h"

constexpr int RING_HISTORY = 3;

/// In ms.
struct RingBurst {
    int32_t pauseBefore;
    int32_t length;
};

struct RingState {
    bool ringSignal;    ///< the line shows ring voltage now
    int32_t ringHoldMs; ///< bridges the gaps in ringSignal
    bool ringActive;
    int32_t ringOnMs;
    int32_t ringOffMs;
    int32_t lastRingOnMs;
    std::array<RingBurst, RING_HISTORY> history; ///< the newest last
    int32_t ringFrequency;                       ///< Hz; 0 if not measured
    bool ringFreqDetectorOn;

    ResultCode pendingRingResult; ///< of a ring that is reported once its pause has begun in earnest
    bool answerPending;
    bool callerIdReported;

    // +VDR: cadence reports, and RING delayed until the cadence is over.
    bool vdrEnabled;
    int32_t vdrReportTime; ///< 100 ms
    int32_t ringResultDelay;
    ResultCode delayedRingResult;
};

RingState& CtlRing();

/// Forgets the rings so far and any wish to answer, when a call ends or the settings are reset.
void RingForgetCall();
/// Sends the caller's identity to the DTE, if that is wanted, known and not yet done.
void RingReportCallerId();

bool RingIdlePreFilter(CoreMessage& message);
void RingIdleEvent(const StatusRecord& record);
void RingIdleTick();
