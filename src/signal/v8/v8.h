// The V.8 engine: phase 1 of a V.34, V.90 or V.92 call, in 48-sample frames at 7200 Hz.
#pragma once

#include "signal/framework/pump.h"

constexpr ModulationMask PCM_MODULATIONS = Modulation::X2 | Modulation::V90 | Modulation::QUIBRAX | Modulation::V92;

/// What a call is for, as bits 5 to 7 of the call-function octet say it.
enum class V8CallFunction : uint8_t { H324 = 0x20, FAX_SEND = 0x80, FAX_RECEIVE = 0xA0, DATA = 0xC0 };

/// Word 1 of Message::CONTROL_V8.
enum class V8Control : int32_t {
    HOST_SUPPLIES_MENUS = 1,
    SET_TIMEOUT = 2, ///< seconds
    GIVE_CI = 3,     ///< count, octets
    GIVE_CM = 4,
    GIVE_JM = 5,
    ALLOW_CJ = 6,
    SET_CALL_FUNCTION = 7, ///< V8CallFunction
};

/// Starts phase 1, which ends with Training::V8_FINISHED or a cleardown. The engine keeps the address of the parameters
/// and writes the outcome of the PCM negotiation into them.
void DpStartV8(Role role, V8CallFunction callFunction, ModulationMask mask, PumpStartParameters& parameters,
               StatusSink eventSink);

void V8RxBlock(Samples block);
void V8TxBlock(Samples block);
bool V8HandleControl(CoreMessage& message);

/// How many menus have begun on the line; a caller repeats its CM until it is answered.
int V8MenuStartsHeard();

// The engine reports through the pump manager, which defines these.
void DpSendEvent(Status code, Word value);
void DpSendTrainingEvent(Training code, Word value);
void DpReportMeasurementData(Measurement code, int32_t value, const void* data);
