// The messages that start the tone services, the dialler and a data call.
#pragma once

#include "base/core.h"

/// False for any other message, and for a service that refuses to start.
bool CoreStartSignalling(CoreHead& core, CoreMessage& message);
