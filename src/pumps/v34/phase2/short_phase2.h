// V.92's short phase 2 at the analogue modem: QTS, ANSpcm and TONEq, on the codec's own samples. While ANSpcm lasts,
// the stored line data are tried on it; if they fit, the call goes on without line probing.
#pragma once

#include "base/types.h"

struct V34Phase2State;

void V92ShortPhase2Start(V34Phase2State& p);
void V34Phase2ReceiveQc(V34Phase2State& p, Samples block);
