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

/// Copies what the running call learned of the network (its level tables and groups, the pad and the digital modem)
/// into StoredLineData(). The savers of phase 2, the front end and the receiver fill the rest, and the caller the valid
/// flag.
void PcmSaveLineData();
