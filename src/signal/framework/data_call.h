// The start-up of a data call: chooses the first pump, relays its events, and switches pumps when a handshake says so.
#pragma once

#include "signal/framework/pump.h"

/// The modulations that a data call can start with, three of them reserved.
constexpr ModulationMask DATA_MODULATIONS = Modulation::V25 | Modulation::V8 | Modulation::V21 | Modulation::V22 |
                                            Modulation::V23 | Modulation::V32 | Modulation::V34 | Modulation::BELL103 |
                                            Modulation::BELL212 | Bit(26) | Bit(27) | Bit(28);

/// The call in progress, be it data or fax.
struct CallStartState {
    Role role;
    ModulationMask modulationMask;
    PumpStartParameters startParameters; ///< every pump of the call is given this copy
    int32_t codecDelay;
    ByteSink rxSink;
    ByteSource txSource;
    StatusSink eventSink;

    PumpHandlers slots;
    ModulationMask pumpType; ///< the running pump, or the next one
    bool switchPending;      ///< pumpType starts with the next receive block
    bool modulationReported = false;
};

CallStartState& CallStart();

/// On success the caller installs DpDataRxBlock, DpTxBlockTrampoline and DpHandleDataControl, and with
/// ModeOption::AUTOMODE the automode monitor.
bool DpStartDataCall(Role role, ModulationMask mask, const PumpStartParameters& parameters, ByteSink rxSink,
                     ByteSource txSource, StatusSink eventSink, int32_t codecDelay);

/// Starts the pump of a modulation; any other type leaves none. False if the pump refuses.
bool DpSelectPump(ModulationMask type);

void DpDataRxBlock(Samples block);
void DpTxBlockTrampoline(Samples block);
bool DpControlTrampoline(CoreMessage& message);
bool DpHandleDataControl(CoreMessage& message);

/// The event sink of every data pump and of the automode monitor.
void DpFilterPumpEvent(PumpEvent& event);

/// The first of the modulations, in the order given, that the mask holds.
constexpr ModulationMask FirstOf(std::initializer_list<ModulationMask> order, ModulationMask mask)
{
    const auto found = std::ranges::find_if(order, [=](ModulationMask modulation) { return mask & modulation; });
    return found == order.end() ? Modulation::NONE : *found;
}
