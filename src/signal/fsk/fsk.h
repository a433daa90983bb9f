// The FSK pump: V.21, V.23, Bell 103 and caller ID. It moves raw bits; framing is its users' business.
#pragma once

#include "base/status.h"
#include "signal/fsk/demodulator.h"
#include "signal/fsk/modulator.h"

struct FskState {
    FskModulator modulator;
    FskDemodulator demodulator;
    ByteSink rxSink;
    ByteSource txSource;
    StatusSink eventSink;
};

FskState& Fsk();

/// Resets both directions for a mode of FskChannelOf. `rxSink` gets one octet at a time while there is a carrier, and
/// `eventSink` the sample rate and the carrier's coming and going.
bool FskStart(Role role, ModulationMask mode, ByteSink rxSink, ByteSource txSource, StatusSink eventSink,
              FskClock clock);

/// Reset one direction to what the modem of `role` receives, or sends.
void FskConfigureReceiver(Role role, ModulationMask mode, FskClock clock);
void FskConfigureTransmitter(Role role, ModulationMask mode);

void FskRxBlock(Samples block);
void FskTxBlock(Samples block);
/// FskCutOctet on the transmitter.
int FskTxCutOctet();
bool FskHandleControl(CoreMessage& message);

void FskSetRxSink(ByteSink sink);
void FskSetTxSource(ByteSource source);

/// Makes the carrier count as lost 21 dB below its present level, unless the usual threshold is higher.
void FskSetThresholdsFromLevel();

/// Makes the carrier count as always present.
void FskClearCarrierThresholds();
