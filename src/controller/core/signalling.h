// The messages that start the signalling services and the calls.
#pragma once

#include "base/core.h"

/// False for any other message, and for a service that refuses to start.
bool CoreStartSignalling(CoreHead& core, CoreMessage& message);

/// Gives the line's samples back to the call-progress detector, at the codec's rate, while the pump that has displaced
/// it goes on transmitting at its own.
void CoreListenBesideTransmitter();
