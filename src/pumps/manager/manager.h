// The pump manager: it chains V.8, phase 2 and the V.34 or PCM pump, and takes a call back to phase 2 when one fails.
// The start-up reaches it through signal/framework/data_pumps.h, and the phases through events.h.
#pragma once

#include "pumps/manager/events.h"
#include "pumps/v34/training_record.h"
#include "signal/framework/pump.h"

struct PumpManagerState {
    Role role; ///< in the PCM modes, ANSWERING is the analogue modem whoever dialled
    ModulationMask mask;
    ModulationMask selected;
    PumpStartParameters parameters; ///< narrowed as trainings fail
    TrainingRecord record;
    Exception startCode; ///< why phase 2 is entered next
    int32_t codecDelay;

    ByteSink rxSink;
    ByteSource txSource;
    StatusSink eventSink;
    PumpHandlers phase;

    // The failures that count towards giving up a rate, or the call.
    uint32_t blockCount;
    int retrains; ///< trainings that have failed in a row
    int dataRetrains;

    bool rxDataMode;
    bool circuit106;
    bool circuit109;
    bool pcmTraining; ///< no PCM connection has carried data yet, so falling back to V.34 loses nothing
    RateMask rxRate;
    RateMask txRate;
    uint32_t rxSymbolRate; ///< as its V34Option bit

    bool InDataMode() const { return rxDataMode && circuit106; }
};

PumpManagerState& PumpManager();

/// Reports the codec's rate and has the next receive block enter phase 2 with the manager's start code.
void DpSchedulePhase2(PumpManagerState& manager);
/// The outcomes of the phases: each arranges what the next receive block enters.
void DpFollowV8(PumpManagerState& manager, ModulationMask result);
void DpChooseNextPhase(PumpManagerState& manager, ModulationMask result);
void DpReturnToV8(PumpManagerState& manager, V8Return how);
