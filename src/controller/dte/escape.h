// Leaving on-line data: three escape characters, then either the guard time or a command line at once.
#pragma once

#include "base/types.h"

struct EscapeState {
    uint8_t escapeCount; ///< characters matched so far: the three, A, T and the command
    uint8_t charA;
    bool escapeAbort;
    bool escapeCommandReady;
    bool onlineCommandMode; ///< OK has been sent; a command line confirms the escape, anything else resumes data
};

EscapeState& CtlEscape();

/// Sees every byte from the DTE, a run of at least one at a time: the ticks since the last byte come before the
/// run, and none between its bytes.
void CtlWatchForEscape(ConstBytes bytes);
/// Completes or abandons what the bytes have begun.
void CtlEscapeTick();
