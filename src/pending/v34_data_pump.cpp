#include "pumps/v34/datapump/pump.h"

void V34StartDataPump(Role, const PumpStartParameters&, const TrainingRecord&, ByteSink, ByteSource) {}
void V34RxBlock(Samples) {}
void V34TxBlock(Samples) {}
bool V34PumpControl(CoreMessage&)
{
    return false;
}
