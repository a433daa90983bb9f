// Which data rates this modem can offer, which the two agree on, and the start of data mode with them.
#pragma once

#include "pumps/v34/datapump/state.h"

/// The rate index that the present SNR, raised by `margin` in 1/16 dB, supports.
int V34AttainableRate(const V34DataPumpState& pump, int margin);

/// The highest rate index that this modem wants to receive; also sets `maxOfferedRate`, the highest that it can send.
/// With no rate left it asks for a cleardown, and once that is asked for it gives 0.
int V34ComputeRateCapability(V34DataPumpState& pump);

/// Raises a retrain, and returns false, if the SNR grants only a rate that the symbol rate lacks.
bool V34CheckSymbolRateCarries(V34DataPumpState& pump);

void V34BuildMp(V34DataPumpState& pump);

/// Settles the framed auxiliary channel and seamless rate changes from the two MPs.
void V34AgreeExtensions(V34DataPumpState& pump);

/// Sets both rates from this modem's MP and the far modem's limits.
void V34SelectDataRates(V34DataPumpState& pump, int remoteCallToAnswer, int remoteAnswerToCall);

/// The highest index up to `rateIndex` that both modems and the symbol rate have; 0 for none.
int V34CommonRate(const V34DataPumpState& pump, int rateIndex);

inline bool V34AsksCleardown(const V34Mp& mp)
{
    return mp.Get(MpField::CALL_TO_ANSWER_RATE) == 0 || mp.Get(MpField::ANSWER_TO_CALL_RATE) == 0;
}

/// Clears down, and returns true, if either modem has no rate.
bool V34CheckCleardownMp(V34DataPumpState& pump);

/// In the batch that brought E. Returns false if it had to clear down.
bool V34StartRxDataMode(V34DataPumpState& pump);

/// Behind this modem's E.
void V34StartTxDataMode(V34DataPumpState& pump);

/// The transmitter test: data at the lowest rate allowed, to nobody.
void V34StartUntrainedData(V34DataPumpState& pump);
