// The PCM pump: phases 3 and 4 and the data mode of V.90 and V.92, on the analogue modem's side.
#pragma once

#include "base/hooks.h"
#include "base/modulation.h"

struct PumpStartParameters;
struct TrainingRecord;

/// Starts phase 3 with what phase 2 left in the record. `modulation` is Modulation::V90 or Modulation::V92.
void DpStartPcmPump(Role role, ModulationMask modulation, const PumpStartParameters& parameters,
                    const TrainingRecord& record, ByteSink rxSink, ByteSource txSource);

void Dp8kRxBlock(Samples block);
void Dp8kTxBlock(Samples block);
bool Dp8kHandleControl(CoreMessage& message);

/// Copies the front end, the receiver and the level tables of the running call into StoredLineData(). Phase 2's
/// share of the record and its valid flag are left to the caller.
void PcmSaveLineData();
