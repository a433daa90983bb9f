#include "pumps/v34/phase2/short_phase2.h"

void V92ShortPhase2Start(V34Phase2State&) {}
void V34Phase2ReceiveQc(V34Phase2State&, Samples) {}
