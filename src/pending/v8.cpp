#include "signal/v8/v8.h"

void DpStartV8(Role, V8CallFunction, ModulationMask, PumpStartParameters&, StatusSink) {}
void V8RxBlock(Samples) {}
void V8TxBlock(Samples) {}
bool V8HandleControl(CoreMessage&)
{
    return false;
}
