// The port's control lines and flow control.
//
// A change is made under the pump lock, where the core lock cannot be had, so what the core must learn of it is
// queued and delivered afterwards. Unless said otherwise, these routines are called under the pump lock.
#pragma once

#include "driver/device_extension.h"

// DTR and RTS, as V.24 circuits 108 and 105. The core is told of every change but a drop of RTS: it keeps the state
// of its last report of RTS. Each answers false, as a routine run under the pump lock may.
bool SerSetDtr(Port& port);
bool SerClearDtr(Port& port);
bool SerSetRts(Port& port);
bool SerClearRts(Port& port);

/// Queues a change of an application-side circuit for the core.
void DrvSetCircuit(Port& port, Circuit circuit, bool on);
/// Queues the start of a break of `ms` milliseconds, or with 0 its end.
void DrvSetBreak(Port& port, uint32_t ms);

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

/// Lets the holds, the events and the status escapes follow ComPortState::modemStatus, and answers it. With a change
/// bit set it reports that change.
uint8_t SerHandleModemStatus(Port& port);

/// Queues the rate and the character format.
void SerSignalFormat(Port& port);

/// Under the core lock, and not the pump lock.
void SerDeliverSignals(Port& port);
/// The same under no lock. If the core lock is refused, the byte pump delivers them.
void SerFlushSignals(Port& port);

void SerInitializeLines(Port& port);
