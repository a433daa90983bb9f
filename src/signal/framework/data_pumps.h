// The data pumps that the start-up chooses from. The pump layer defines these; pump.h gives the protocol.
// `codecDelay` is the codec's own loop delay in 1/16 ms.
#pragma once

#include "signal/framework/pump.h"

/// V.8, V.34, V.90 and V.92, under the pump manager.
bool DpStartV34Family(Role role, ModulationMask mask, PumpStartParameters& parameters, ByteSink rxSink,
                      ByteSource txSource, StatusSink eventSink, int32_t codecDelay);
void DpRxTrampoline(Samples block);
void DpTxTrampoline(Samples block);
bool DpHandleControl(CoreMessage& message);

bool V32Start(Role role, ModulationMask type, PumpStartParameters& parameters, ByteSink rxSink, ByteSource txSource,
              StatusSink eventSink, int32_t codecDelay);
void V32ReceiveBlock(Samples block);
void V32TransmitBlock(Samples block);
bool V32HandleMessage(CoreMessage& message);

bool V22Start(Role role, PumpStartParameters& parameters, ByteSink rxSink, ByteSource txSource, StatusSink eventSink);
void V22ReceiveBlock(Samples block);
void V22TransmitBlock(Samples block);
bool V22HandleMessage(CoreMessage& message);
/// Transmits a block and feeds it to the pump's own receiver: the local analogue loop.
void V22ProcessBlock(Samples block);
