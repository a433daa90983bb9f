// Phase 2 of V.34, V.90 and V.92: capabilities, round-trip delay, line probing and the choice of symbol rate. V.92's
// quick connect and modem-on-hold run here too.
//
// It ends by reporting Training::PHASE2_FINISHED, Training::RETURN_TO_V8 or a cleardown through the pump manager. The
// digital modem of a PCM call plays Role::CALLING and the analogue one Role::ANSWERING, whichever of them dialled.
#pragma once

#include "pumps/manager/exception.h"
#include "pumps/v34/training_record.h"
#include "signal/framework/pump.h"

struct V92LineData;

/// The start code's family chooses the modulation, and its condition the place in the procedure at which to begin.
/// `startDelay` is the codec's own loop delay in 1/16 ms. Phase 2 keeps the addresses of the parameters and the record.
void V34Phase2Start(Role role, const PumpStartParameters& parameters, TrainingRecord& record, Exception startCode,
                    int32_t startDelay);

void V34Phase2RxBlock(Samples block);
void V34Phase2TxBlock(Samples block);
bool V34Phase2Control(CoreMessage& message);

/// Whether the settings and the stored line data allow a call to go without line probing.
bool V92ShortPhase2Allowed(const PumpStartParameters& parameters);

/// Keeps what line probing found, for the next call to the same number.
void V92SavePhase2Data(const TrainingRecord& record, V92LineData& data);
