#include "signal/framework/data_pumps.h"

// clang-format off
bool V32Start(Role, ModulationMask, PumpStartParameters&, ByteSink, ByteSource, StatusSink, int32_t) { return false; }
void V32ReceiveBlock(Samples) {}
void V32TransmitBlock(Samples block) { CoreTxSilence(block); }
bool V32HandleMessage(CoreMessage&) { return false; }

bool V22Start(Role, PumpStartParameters&, ByteSink, ByteSource, StatusSink) { return false; }
void V22ReceiveBlock(Samples) {}
void V22TransmitBlock(Samples block) { CoreTxSilence(block); }
bool V22HandleMessage(CoreMessage&) { return false; }
void V22ProcessBlock(Samples block) { CoreTxSilence(block); }
