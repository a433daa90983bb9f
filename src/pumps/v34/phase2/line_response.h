// The line's frequency and impulse response, rebuilt from the probing tones.
#pragma once

#include "pumps/v34/phase2/probe_receiver.h"

/// Points 37.5 Hz apart, from 0 to 4800 Hz; the strongest has a magnitude of 4096.
using LineResponse = std::array<Complex16, 128>;

/// In 1/256 ms above that of the fastest tone.
ToneValues V34Phase2GroupDelay(const ProbeReceiver& rx);

/// Interpolates between the tones' levels (1/16 dB) and group delays, and rolls off beyond them.
void V34Phase2SynthesizeResponse(const ToneValues& level, const ToneValues& groupDelay, LineResponse& response);

/// The frequency in 1/16 Hz of the first point that lies 10 dB under the 300 Hz on both sides of it; 0 for none.
int32_t V34DetectNotch(const LineResponse& response);

/// How long the impulse response stays within 30 dB of its peak, in 1/256 ms.
struct ImpulseSpans {
    uint16_t precursor;
    uint16_t whole;
};

ImpulseSpans V34Phase2ImpulseSpans(const LineResponse& response);

/// By how much, in 1/16 dB, the SNR at 3750 Hz falls short of that from 2700 to 3150 Hz.
int V34Phase2BandEdge(const ToneValues& snr);
