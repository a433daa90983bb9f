// The DPSK receiver of phase 2. Besides bits it finds the far tone, and times that tone's phase reversals.
#pragma once

#include "pumps/v34/phase2/dpsk.h"
#include "pumps/v34/phase2/info_frame.h"

/// From a reversal at the receiver's input to the position that the receiver gives for it.
constexpr int DPSK_RECEIVER_DELAY = 72;

struct DpskReceiver {
    /// A lag at which a tone 300 Hz off the carrier, such as ANSam, is in quadrature with itself.
    static constexpr int COHERENCE_LAG = 24;

    int mixPhase;
    int mixStep;
    int filterShift;
    std::array<Complex16, DPSK_PULSE.size() + PHASE2_FRAME> baseband;
    std::array<Complex16, COHERENCE_LAG + PHASE2_FRAME> filtered;
    std::array<Sample, DPSK_PULSE.size() + PHASE2_FRAME> decisions;
    std::array<Sample, 2 * PHASE2_FRAME> smoothed; ///< the previous frame and this one; negative around a reversal

    uint32_t rxEnergyLevel;
    uint32_t energyThreshold;

    // Bit timing.
    int symbolClock;
    uint32_t signHistory;
    int signCount;
    bool reversing;

    bool afterTone;
    bool reversalFound;
    int reversalPosition;
};

/// Listens to the carrier of `sender`: the far modem's role, or this modem's own to hear its echo. `weakSignals`
/// doubles the gain, for countries where modems send softly.
void V34Phase2InitReceiver(DpskReceiver& rx, Role sender, bool weakSignals);

/// Sets the level below which there is no signal; it never falls below a floor about 43 dB under the sent level.
void V34Phase2SetEnergyThreshold(DpskReceiver& rx, uint32_t threshold);

/// Demodulates a frame into `events` and the collector. With `strictTone` a tone must also be on frequency.
void V34Phase2ReceiveDpsk(DpskReceiver& rx, ConstSamples frame, bool strictTone, InfoCollector& collector,
                          Phase2Events& events);

/// Takes the reversal just reported: where it lies from the start of this frame, negative in the frame before.
int V34Phase2ReversalPosition(DpskReceiver& rx);
