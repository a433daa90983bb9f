#include "signal/framework/fax_pumps.h"

// clang-format off
bool V27Start(Role, PumpStartParameters&, ByteSink, ByteSource, StatusSink) { return false; }
void V27ReceiveBlock(Samples) {}
void V27TransmitBlock(Samples) {}
bool V27HandleMessage(CoreMessage&) { return false; }
bool V29Start(Role, PumpStartParameters&, ByteSink, ByteSource, StatusSink) { return false; }
void V29ReceiveBlock(Samples) {}
void V29TransmitBlock(Samples) {}
bool V29HandleMessage(CoreMessage&) { return false; }
void V32SetReceiveTap(BlockHandler) {}
