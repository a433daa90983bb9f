// Carries one port's voice call through the computer's microphone and speakers.
#pragma once

#include "service/host.h"

/// Runs until `stop` is set, and answers true then. After a failure it tells the driver so and answers false.
bool SvcVoiceThread(SvcHost& host, uint32_t port, SvcEvent& stop);

/// Refuses a port's request for a stream, or ends a stream that has failed.
void SvcStopVoiceStream(SvcDevice& device, uint32_t port);
