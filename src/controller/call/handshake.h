// The data handshake: starting the pumps, and waiting for data mode in both directions.
#pragma once

#include "controller/call/call.h"
#include "controller/settings/modulations.h"
#include "signal/framework/start_parameters.h"

void CtlStartDataHandshake(Role role);

/// Stops what is running and sets the codec delay and the transmit level, as any pump's start requires.
void CtlPrepareLineForPump(Reg level);
PumpStartParameters CtlBuildStartParameters(const ModulationSettings& settings);

void CtlHandshakeEvent(const StatusRecord& record);
void CtlHandshakeTick();
