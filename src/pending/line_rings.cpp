#include "link/line_rings.h"

// clang-format off
void CoreResetRxRing() {}
void CoreResetTxRing() {}
int CorePumpPutRxBytes(ConstBytes) { return 0; }
int CorePumpGetTxBytes(Bytes) { return 0; }
int CorePumpPutRxFrame(ConstBytes) { return 0; }
int CorePumpGetTxFrame(Bytes) { return 0; }
