// In-band control and synchronous access (ITU-T V.80), as the rest of the controller sees them.
#pragma once

#include "base/message.h"
#include "controller/commands/parser.h"

/// The first value of +ES that selects synchronous access.
constexpr uint8_t SYNC_ACCESS_MODE = 6;

enum class V80Indication : uint8_t { CARRIER_LOST = 0xBA, RENEGOTIATION = 0xBC, RETRAIN = 0xBD };

/// +IBC, +IBM, +ITF and +ESA.
std::span<const Command> V80Commands();
void V80Reset();

/// Picks the in-band commands out of the DTE's bytes; answers how many bytes it had room to look at.
int V80ScanDteInput(ConstBytes bytes);
/// Runs them; called on every tick.
void V80ScanInbandCommands();
/// Removes commands and transparency from the first `count` bytes of the buffer, and answers how many are left.
int V80DecodeDteTransparency(Bytes buffer, int count);
/// Adds transparency on the way to CtlOutputToDte; answers how many bytes it took.
int V80WriteDteTransparent(ConstBytes bytes);

void V80SendIndication(V80Indication indication);
void V80IndicateEvent(Circuit circuit, bool on);
void V80SendLinkIndication(bool offHook);
void V80SendRateIndication();

/// An in-band command line is running, whose responses are collected line by line and sent in band.
bool V80CapturesReply();
void V80AppendReply(ConstBytes bytes);
void V80SendPendingCodeAndReset();

bool V80IsSyncAccessActive();
bool V80StartSyncAccessData();
