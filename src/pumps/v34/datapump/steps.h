// The small steps that the states of phases 3 and 4 and of a renegotiation have in common.
#pragma once

#include "pumps/v34/datapump/state.h"

/// Starts S, whatever the transmitter was doing.
void V34SendS(V34DataPumpState& pump);
void V34SendSBar(V34DataPumpState& pump);
void V34SendTrn(V34DataPumpState& pump, bool sixteenPoints);
void V34SendSilence(V34DataPumpState& pump);

/// True once S has filled so many batches in a row. It is then reported, and the search for its reversal begins.
bool V34AwaitS(V34DataPumpState& pump, int batches);

/// From now on the far modem's symbols are searched for MP and E.
void V34ListenForMp(V34DataPumpState& pump, V34DecisionDevice device);

/// How long the far modem may take over its MP and E.
int32_t V34MpTimeout(const V34DataPumpState& pump);

// These set a part of the receiver as far as the options allow.
void V34SetTimingLoop(V34DataPumpState& pump, Stage stage);
void V34SetCarrierLoop(V34DataPumpState& pump, Stage phase, Stage frequency);
void V34SetFarEchoLoop(V34DataPumpState& pump, Stage phase, Stage frequency);
void V34SetEchoTracking(V34DataPumpState& pump, Stage stage);
void V34RxJitterEnable(V34DataPumpState& pump);
void V34RxDataModeAdaptation(V34DataPumpState& pump);

/// Shortens the equaliser, by force or where it loses nothing, and reports its length.
void V34ShortenEqualiser(V34DataPumpState& pump, bool force);

/// By how much, in 1/16 dB, the far signal stands above what the echo cancellers left in their training.
int V34RxGetEchoSnr(const V34DataPumpState& pump);

/// Raises a retrain and returns false if the SNR is below `leastDb`.
bool V34CheckSnr(V34DataPumpState& pump, int leastDb);

/// Takes the far signal's level as it stands, before the front end's gain.
void V34MeasureLevel(V34DataPumpState& pump);
void V34ReportSnr(const V34DataPumpState& pump);
/// Only where the options let the timing loop learn it.
void V34ReportTimingOffset(const V34DataPumpState& pump);
/// The SNR and both offsets.
void V34ReportLine(const V34DataPumpState& pump);
void V34LogTaps(const V34DataPumpState& pump);
