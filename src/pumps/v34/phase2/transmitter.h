// The transmitters of phase 2: DPSK, which also makes tones A and B; the probing signals; and V.92's TONEq.
#pragma once

#include "pumps/v34/phase2/dpsk.h"
#include "pumps/v34/phase2/info_frame.h"

struct Phase2Transmitter {
    TxBitQueue bits;
    std::array<int16_t, 3> symbols; ///< the last ones sent, oldest first
    int carrierPhase;
    int carrierStep;
    int guardGain; ///< of the answering modem's 1800 Hz guard tone; 0 when calling

    int probeGain;
    int probePosition;

    bool qcToneOn;
    Complex16 qcOscillator;
};

/// Starts the carrier of the role afresh, with nothing queued.
void V34Phase2InitTransmitter(Phase2Transmitter& tx, Role role);
/// The guard tone is at full level under tone A, and 7 dB down under everything else.
void V34Phase2SetDpskGain(Phase2Transmitter& tx, Phase2Signal signal);
void V34Phase2SendDpsk(Phase2Transmitter& tx, Phase2Events& events, Samples frame);

void V34Phase2PrepareProbe(Phase2Transmitter& tx);
/// L1 is L2 raised by 6 dB; the change leaves the phases running.
void V34Phase2SetProbeGain(Phase2Transmitter& tx, Phase2Signal signal);
void V34Phase2SendProbeSignal(Phase2Transmitter& tx, Samples frame);

void V34Phase2SetQcTone(Phase2Transmitter& tx, bool on);
/// 980 Hz or silence, at the codec's rate.
void V34Phase2SendQcTone(Phase2Transmitter& tx, Samples block);
