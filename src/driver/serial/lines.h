// The port's control lines and flow control.
//
// A change is made under the pump lock, where the core lock cannot be had, so what the core must learn of it is
// queued and delivered afterwards. Unless said otherwise, these routines are called under the pump lock.
#pragma once

#include "driver/device_extension.h"

/// `line` is SERIAL_DTR_STATE or SERIAL_RTS_STATE. The core is told of every change but a drop of RTS.
void SerSetLine(Port& port, uint8_t line, bool up);

void SerSetBreakOn(Port& port);
void SerSetBreakOff(Port& port);
void SerHoldTransmitXoff(Port& port);

/// In transmit-toggle mode only.
void SerRaiseRtsToSend(Port& port);

/// For a ring that is about to hold `count` bytes.
void SerApplyRxFlowControl(Port& port, uint32_t count);
/// After the ring has been read, grown or purged.
void SerReleaseRxFlowControl(Port& port);

/// Also needs the cancel spin lock.
void SerSetHandFlowSync(Port& port, const SERIAL_HANDFLOW& wanted);

/// Queues the rate and the character format.
void SerSignalFormat(Port& port);

/// Under the core lock, and not the pump lock.
void SerDeliverSignals(Port& port);
/// The same under no lock. If the core lock is refused, the byte pump delivers them.
void SerFlushSignals(Port& port);

void SerInitializeLines(Port& port);
