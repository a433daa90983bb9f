// The page pumps that a fax call chooses from. The pump layer defines these; pump.h gives the protocol.
// Each runs at the one rate of `parameters.rateMask`, in the direction whose handler is called.
#pragma once

#include "signal/framework/data_pumps.h"

bool V27Start(const PumpStartParameters& parameters, ByteSink rxSink, ByteSource txSource, StatusSink eventSink);
void V27ReceiveBlock(Samples block);
void V27TransmitBlock(Samples block);
bool V27HandleMessage(CoreMessage& message);

bool V29Start(const PumpStartParameters& parameters, ByteSink rxSink, ByteSource txSource, StatusSink eventSink);
void V29ReceiveBlock(Samples block);
void V29TransmitBlock(Samples block);
bool V29HandleMessage(CoreMessage& message);

/// V.17 is a mode of the V.32 pump, which resamples by itself. Until its next start, the tap hears each received frame
/// at FRAME_RATE_HZ.
void V32SetReceiveTap(BlockHandler tap);
