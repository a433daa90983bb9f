// What the dispatcher shares with the rest of the core. CoreDispatchMessage itself is declared in base/message.h.
#pragma once

#include "base/core.h"

/// Starts the service that the message asks for; any other message goes to the framer.
bool CoreStartServiceMode(CoreMessage& message);

/// Sends the product text to the shell.
void CoreReportVersion();
