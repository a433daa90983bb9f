// The steps by which a starting service takes over the hooks of the instance.
#pragma once

#include "base/core.h"

/// Tells the sample path at what rate the hooks now run.
inline void AnnounceRate(int hertz)
{
    Report(CoreDefaultStatusSink, Status::SAMPLE_RATE, hertz);
}

/// Tracks the DC offset again, and scales the samples for the call-progress detector or leaves them as they are.
inline void ConditionReceiver(CoreHead& core, bool forDetector)
{
    core.dcTrackEnabled = true;
    core.rxScaleMode = forDetector;
}

inline void SilenceReceiver(CoreHead& core)
{
    core.rxHook = core.rxPreHook = DpNoOp;
}

/// The transmitting service is also the one that takes messages.
inline void SilenceTransmitter(CoreHead& core)
{
    core.txHook = CoreTxSilence;
    core.modeHook = CtlDeclineRequest;
}

inline void LeaveDataMode(CoreHead& core)
{
    core.rxDataMode = core.txDataMode = false;
}

/// Silence both ways, ready for a service at the given rate.
inline void ClearForService(CoreHead& core, int hertz)
{
    ConditionReceiver(core, false);
    AnnounceRate(hertz);
    SilenceReceiver(core);
    SilenceTransmitter(core);
}
