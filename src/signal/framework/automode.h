// The automode monitor: listens beside the pumps for a far end without V.8, and tells the start-up which pump to try.
#pragma once

#include "base/status.h"
#include "signal/framework/automode_detectors.h"

/// Times are in samples at 7200 Hz.
struct AutomodeState {
    using Handler = void (*)(AutomodeState&);

    Role role;
    uint32_t callFunction;
    ModulationMask mask;
    StatusSink eventSink;
    int restarts;
    bool reinit; ///< the next block starts a new round

    std::array<Sample, 2 * MAX_BLOCK_SAMPLES> input;
    int inputCount;
    int32_t resamplerPhase;
    AutomodeDetectors detectors;

    Handler state; ///< null once the classifier has finished
    ModulationMask heard;
    int32_t clock;
    int32_t toneTime;
    int32_t savedClock;
    int32_t bell103Since; ///< negative until it is heard
    int menuStarts;       ///< as V.8 last counted them
    int32_t sinceMenuStart;
};

AutomodeState& Automode();

/// Reports Training::AUTOMODE_TRYING and AUTOMODE_COMPLETED, Status::MODEM_SIGNAL, and after ten fruitless rounds a
/// cleardown. The caller installs AutoMonitorBlock as the receive pre-hook.
void AutoArmMonitor(Role role, uint32_t callFunction, ModulationMask mask, StatusSink eventSink);

/// Takes the codec's blocks.
void AutoMonitorBlock(Samples block);
