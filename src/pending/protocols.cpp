#include "link/protocols.h"

// clang-format off
bool LapmStart(const LinkWords&, DteEnds) { return false; }
void LapmTick(Elapsed) {}
void LapmOnPumpEvent(PumpEvent&) {}
bool LapmHandleControlMessage(CoreMessage&) { return false; }

bool MnpStart(const LinkWords&, DteEnds) { return false; }
void MnpTick(Elapsed) {}
void MnpOnPumpEvent(PumpEvent&) {}
bool MnpHandleMessage(CoreMessage&) { return false; }
