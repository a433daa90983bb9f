// One direction of a connection: from what one codec sent to what another receives, each on its own clock.
#pragma once

#include "sim/line/settings.h"

#include <array>
#include <random>
#include <span>
#include <vector>

namespace sim {

double FromDb(double db);

struct Biquad {
    double b0, b1, b2, a1, a2;
    double z1 = 0, z2 = 0;

    double Filter(double x);
};

/// A line card's codec filter, within the template of G.712: flat to 3200 Hz, 3 dB down at 3600 Hz and 14 dB at
/// 4000 Hz.
constexpr Biquad LINE_CARD_FILTER{0.8965, 1.3971, 0.5310, 1.3473, 0.4971};

/// The last few seconds of what a codec sent, by sample number. Samples not sent read as silence.
class Timeline {
public:
    void Append(float sample);
    int64_t End() const { return end; }
    float At(int64_t number) const;
    void Copy(int64_t first, std::span<float> out) const;

private:
    static constexpr int64_t CAPACITY = 1 << 15;

    std::vector<float> ring = std::vector<float>(CAPACITY);
    int64_t end = 0;
};

class Path {
public:
    /// What a frequency shift takes at least.
    static constexpr int HILBERT_DELAY = 95;
    static constexpr double SHIFT_DELAY_MS = HILBERT_DELAY / 8.0;
    /// What envelope delay distortion takes at least.
    static constexpr int DISPERSION_DELAY = 48;

    /// `clockRatio` is the source's sample rate over the receiver's; `seed` chooses the moments of impulse noise.
    Path(const Timeline& sent, const LineSettings& line, double clockRatio, uint32_t seed = 1);

    /// The delay each way that the line's settings give, which its impairments may raise.
    static double DelayMs(const LineSettings& line);

    /// Adds the receiver's samples from number `first` on, scaled by `gain`, to `out`. Calls must follow on.
    void AddTo(int64_t first, double gain, std::span<float> out);

private:
    /// One G.711 encode and decode, between the filters of two line cards.
    struct Conversion {
        Biquad antiAliasing = LINE_CARD_FILTER;
        Biquad smoothing = LINE_CARD_FILTER;
        double padGain = 1;
    };

    static Biquad Edge(double hz, bool highPass);
    static Biquad Slope(double db);
    static Biquad Notch(double hz, double db);
    static std::vector<double> Dispersion(double lowMs, double highMs);
    double Interpolate(double position) const;
    double Distort(double x) const;
    double Convert(double x);
    double Rotate(double x, int64_t number);
    double Disperse(double x);
    /// The gain of the carrier's steps and dropouts at a time since the start.
    double CarrierGain(int64_t elapsed) const;
    double Interference(int64_t number);

    const Timeline& source;
    const Impairments impairments;
    double ratio;
    double delaySamples;
    double shiftHz;
    bool rotating;
    bool stepping;
    /// Of the first sample asked for, from which the recurring steps count.
    int64_t start = -1;
    std::vector<Biquad> filters;
    std::array<double, 256> shiftHistory{};

    double firstOrder = 1, secondOrder = 0, thirdOrder = 0;
    std::vector<Conversion> conversions;
    double toCodec = 1;
    std::vector<double> dispersion;
    std::vector<double> dispersionHistory;
    size_t dispersionNext = 0;

    double referenceRms;
    std::mt19937 random;
    std::normal_distribution<double> gaussian;
    int64_t nextImpulse = -1;
    int64_t impulseEnd = -1;
};

} // namespace sim
