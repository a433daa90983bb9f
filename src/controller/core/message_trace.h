// Posted messages as the session recording keeps them.
#pragma once

#include "base/message.h"

/// The type, the words cut to 32 bits, and up to 48 bytes of what they point to.
using SerialisedMessage = std::array<int32_t, 32>;

/// Answers the length in bytes, a multiple of four.
int CtlSerialiseMessage(const CoreMessage& message, SerialisedMessage& out);

void CtlTraceMessage(const CoreMessage& message);
