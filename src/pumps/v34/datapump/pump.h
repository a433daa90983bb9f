// The V.34 data pump: phases 3 and 4 and the data mode.
#pragma once

#include "pumps/v34/training_record.h"
#include "signal/framework/pump.h"

/// Starts phase 3 with what phase 2 left in the record.
void V34StartDataPump(Role role, const PumpStartParameters& parameters, const TrainingRecord& record, ByteSink rxSink,
                      ByteSource txSource);

void V34RxBlock(Samples block);
void V34TxBlock(Samples block);
bool V34PumpControl(CoreMessage& message);
