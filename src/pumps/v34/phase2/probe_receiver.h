// The line-probing receiver: it follows each tone of L1 and L2 through overlapping transforms one period long.
#pragma once

#include "pumps/v34/phase2/digital_detector.h"
#include "pumps/v34/phase2/probe_signal.h"
#include "signal/dsp/fixed_point.h"

/// What has been gathered of one tone. X is its bin now, Y one period ago and Z two.
struct ToneSums {
    Complex32 drift;                ///< of X conj(Y): the tone's power, turned by its frequency error
    uint32_t noise;                 ///< of |X - 2Y + Z|^2 / 4, in which the tone and a steady drift cancel
    std::array<Complex32, 2> phase; ///< of X, for the even and the odd transforms
};

struct ProbeReceiver {
    static constexpr int FILTER_TAPS = 48;
    static constexpr int FFT_POINTS = PROBE_PERIOD / 2;
    using Spectrum = std::array<Complex16, FFT_POINTS>;

    std::array<Sample, FILTER_TAPS + PHASE2_FRAME> input;
    std::array<Complex16, FFT_POINTS + PHASE2_FRAME / 2> analytic; ///< at 4800 Hz
    int analyticCount;
    std::array<Spectrum, 5> spectra; ///< a ring, half a period apart
    int fftCount;

    int correctionRate;   ///< 2^-20 radians a sample
    Complex32 oscillator; ///< Q30

    uint32_t probeLevel;
    std::array<ToneSums, PROBE_TONES> tones;
    int accFrames;
    int accShift;

    DigitalDetector detector;
};

/// How far to scale the sums down, from the DPSK receiver's level of the far tone: 0 to 4, by steps of 6 dB.
int V34Phase2ProbeLevelIndex(uint32_t toneLevel);

/// Starts a measurement, in which the signal is first moved down by `correction` / 256 Hz.
void V34Phase2InitProbeReceiver(ProbeReceiver& rx, int correction, int levelIndex);
void V34Phase2ReceiveProbeSignal(ProbeReceiver& rx, ConstSamples frame);

/// 1/16 dB.
struct ToneSpectrum {
    ToneValues level;
    ToneValues snr;
};

ToneSpectrum V34Phase2ToneLevels(const ProbeReceiver& rx);

/// The mean frequency error of the mid-band tones in 1/256 Hz; 0 beyond 20 Hz.
int V34Phase2MeanOffset(const ProbeReceiver& rx);

struct LineOffsets {
    int frequency; ///< 1/256 Hz
    int timing;    ///< 1/16 ppm by which the far clock is slow; 0 beyond 400 ppm
};

/// Splits the tones' frequency errors into the part common to all and the part that grows with frequency.
LineOffsets V34AnalyzeProbeTones(const ProbeReceiver& rx);
