#include "pumps/pcm/pump.h"

void DpStartPcmPump(Role, ModulationMask, const PumpStartParameters&, const TrainingRecord&, ByteSink, ByteSource) {}
void Dp8kRxBlock(Samples) {}
void Dp8kTxBlock(Samples) {}
bool Dp8kHandleControl(CoreMessage&)
{
    return false;
}
void PcmSaveLineData() {}
