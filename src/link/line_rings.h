// The rings between the link and the DTE, as the link uses them when it is given no other ends.
#pragma once

#include "base/types.h"

void CoreResetRxRing();
void CoreResetTxRing();

/// The byte forms, and the frame forms that move one whole frame at a time. All answer the bytes moved.
int CorePumpPutRxBytes(ConstBytes bytes);
int CorePumpGetTxBytes(Bytes buffer);
int CorePumpPutRxFrame(ConstBytes frame);
int CorePumpGetTxFrame(Bytes buffer);
