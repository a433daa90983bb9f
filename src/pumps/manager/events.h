// How V.8, phase 2, the V.34 pump and the PCM pump report: through the pump manager, which follows the call by it.
#pragma once

#include "base/message.h"
#include "base/status.h"
#include "pumps/manager/exception.h"

/// Word 2 of Training::RETURN_TO_V8.
enum class V8Return : int32_t { AWAIT_ANSAM, AWAIT_ANSAM_TO_CLEAR, SEND_ANSAM, SEND_ANSAM_ON_HOLD };

/// Passes the event on. The manager notes the rates, and on data mode and cleardown switches circuits 106, 107 and 109.
void DpSendEvent(Status code, Word value = 0);

/// Passes the event on. The end of V.8 or of phase 2, or a return to V.8, changes the phase at the next receive block.
void DpSendTrainingEvent(Training code, Word value = 0);

void DpReportCircuit(Circuit circuit, bool on);
void DpReportMeasurement(Measurement code, int32_t value);
void DpReportMeasurementData(Measurement code, int32_t value, const void* data);
void DpReportTrainingData(Training code, const void* data);

/// Ends the running phase: the next receive block enters phase 2 with the code, unless too many trainings have failed
/// and the call is cleared. It returns, and the caller's handlers run to the end of the block, so they must not raise
/// again.
void DpHandleException(Exception code);
