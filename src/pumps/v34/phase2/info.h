// What the INFO sequences say (V.34 tables 14 to 16, with the bits that V.90 and V.92 add), and what follows from it.
#pragma once

#include "pumps/v34/phase2/state.h"

/// What precedes a frame: nothing between repeats, else a reference symbol, or reversals that wake up the network.
enum class Preamble { NONE, SHORT, LONG };

/// Builds localInfo0. With quick connect it first restores the stored results, and drops quick connect if it cannot.
void V34Phase2BuildInfo0Flags(V34Phase2State& p);
/// Queues an INFO0, which acknowledges the far modem's if one is waiting in the collector.
void V34BuildInfo0(V34Phase2State& p, Preamble preamble);
/// Puts the acknowledgement into the INFO0 on its way out, or into another one if it is too late for that.
void V34Phase2RequeueInfo0(V34Phase2State& p);
int V34Phase2Info0RxLength(const V34Phase2State& p);
bool Info0Acknowledges(const InfoPayload& info0);
/// Takes the far modem's INFO0 from the collector, and settles between V.90 and V.92 and on quick connect.
void V34Phase2StoreRemoteInfo0(V34Phase2State& p);

/// Whether both modems offer the symbol rate.
bool V34SymbolRateShared(const V34Phase2State& p, int symbolRate);
/// Whether the far modem may be asked to send on this carrier.
bool V34CarrierAllowed(const V34Phase2State& p, int symbolRate, bool high);
bool V34RemoteReducesPower(const TrainingRecord& record);
bool V90RemoteReceives3429(const TrainingRecord& record);
/// Fills in the record what the digital modem's INFO0 says of its side of the call.
void V90DecodeDigitalInfo0(TrainingRecord& record);
/// The same at the digital modem itself.
void V90DescribeOwnSide(const V34Phase2State& p);

/// Queues the INFO1 of this modem's role.
void V34QueueInfo1(V34Phase2State& p, Preamble preamble);

/// False for a frame whose fields, although its CRC holds, name a filter or a symbol rate that this call cannot have.
bool V34Info1cValid(const InfoPayload& info1c);
bool V34Info1aValid(const V34Phase2State& p, const InfoPayload& info1a);

/// The answering modem chooses the symbol rate and both transmitters' settings from a valid INFO1c.
void V34DecodeInfo1c(V34Phase2State& p, const InfoPayload& info1c);
void V34DecodeInfo1a(V34Phase2State& p, const InfoPayload& info1a);

/// Brings back the stored results of line probing, if there are sound ones.
bool V92RestorePhase2Data(TrainingRecord& record, const V92LineData& data);
InfoPayload V92StoredInfo1c(const V92LineData& data);

/// Traces a frame's words, its CRC's too.
void V34Phase2TraceFrame(const InfoPayload& frame);
