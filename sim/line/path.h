// One direction of a connection: from what one codec sent to what another receives, each on its own clock.
#pragma once

#include "sim/line/settings.h"

#include <array>
#include <span>
#include <vector>

namespace sim {

double FromDb(double db);

struct Biquad {
    double b0, b1, b2, a1, a2;
    double z1 = 0, z2 = 0;

    double Filter(double x);
};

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

    /// `clockRatio` is the source's sample rate over the receiver's.
    Path(const Timeline& sent, const LineSettings& line, double clockRatio);

    /// Adds the receiver's samples from number `first` on, scaled by `gain`, to `out`. Calls must follow on.
    void AddTo(int64_t first, double gain, std::span<float> out);

private:
    static Biquad Edge(double hz, bool highPass);
    static Biquad Slope(double db);
    static Biquad Notch(double hz, double db);
    double Interpolate(double position) const;
    double Shift(double x, int64_t number);

    const Timeline& source;
    double ratio;
    double delaySamples;
    double shiftHz;
    std::vector<Biquad> filters;
    std::array<double, 256> shiftHistory{};
};

} // namespace sim
