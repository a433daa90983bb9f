#include "sim/line/path.h"

#include "base/types.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace sim {
namespace {

using std::numbers::pi;

constexpr int KERNEL_TAPS = 48;
constexpr int KERNEL_PHASES = 256;
static_assert(KERNEL_TAPS / 2 < CODEC_LATENCY_SAMPLES);

using Kernel = std::array<float, KERNEL_TAPS>;

double Kaiser(double x, double beta)
{
    return std::cyl_bessel_i(0, beta * std::sqrt(std::max(0.0, 1 - x * x))) / std::cyl_bessel_i(0, beta);
}

/// Fractional delays whose error stays 60 dB down as far as 3680 Hz.
const std::vector<Kernel>& Kernels()
{
    static const auto kernels = [] {
        std::vector<Kernel> all(KERNEL_PHASES + 1);
        for (int phase = 0; phase <= KERNEL_PHASES; ++phase)
            for (int tap = 0; tap < KERNEL_TAPS; ++tap) {
                const double t = tap - (KERNEL_TAPS / 2 - 1) - double(phase) / KERNEL_PHASES;
                const double sinc = t == 0 ? 1 : std::sin(pi * t) / (pi * t);
                all[phase][tap] = float(sinc * Kaiser(t / (KERNEL_TAPS / 2), 6));
            }
        return all;
    }();
    return kernels;
}

double Radians(double hz)
{
    return 2 * pi * hz / CODEC_RATE_HZ;
}

} // namespace

double FromDb(double db)
{
    return std::pow(10, db / 20);
}

void Timeline::Append(float sample)
{
    ring[end++ % CAPACITY] = sample;
}

float Timeline::At(int64_t number) const
{
    return number >= std::max<int64_t>(0, end - CAPACITY) && number < end ? ring[number % CAPACITY] : 0;
}

void Timeline::Copy(int64_t first, std::span<float> out) const
{
    const int64_t count = Count(out);
    if (first >= std::max<int64_t>(0, end - CAPACITY) && first + count <= end && first % CAPACITY + count <= CAPACITY)
        std::copy_n(&ring[first % CAPACITY], count, out.begin());
    else
        std::ranges::generate(out, [&] { return At(first++); });
}

double Biquad::Filter(double x)
{
    // The offset, far below one sample step, keeps a silent line clear of denormal numbers.
    const double y = b0 * x + z1 + 1e-20;
    z1 = b1 * x - a1 * y + z2;
    z2 = b2 * x - a2 * y;
    return y;
}

Biquad Path::Edge(double hz, bool highPass)
{
    const double cosine = std::cos(Radians(hz));
    const double alpha = std::sin(Radians(hz)) / std::numbers::sqrt2;
    const double scale = 1 / (1 + alpha);
    const double outer = (highPass ? 1 + cosine : 1 - cosine) / 2 * scale;
    return {outer, highPass ? -2 * outer : 2 * outer, outer, -2 * cosine * scale, (1 - alpha) * scale};
}

Biquad Path::Slope(double db)
{
    const auto gain = [](double pole, double hz) { return 1 / std::abs(1.0 - std::polar(pole, -Radians(hz))); };
    double low = -0.9;
    double high = 0.9;
    while (high - low > 1e-6) {
        const double middle = (low + high) / 2;
        (gain(middle, 300) / gain(middle, 3400) < FromDb(db) ? low : high) = middle;
    }
    return {1 / gain(low, 1800), 0, 0, -low, 0};
}

Biquad Path::Notch(double hz, double db)
{
    constexpr double WIDTH_HZ = 300;
    const double alpha = std::tan(Radians(WIDTH_HZ) / 2);
    const double left = alpha * FromDb(-db);
    const double scale = 1 / (1 + alpha);
    const double middle = -2 * std::cos(Radians(hz)) * scale;
    return {(1 + left) * scale, middle, (1 - left) * scale, middle, (1 - alpha) * scale};
}

Path::Path(const Timeline& sent, const LineSettings& line, double clockRatio)
    : source(sent), ratio(clockRatio), delaySamples(line.delayMs * CODEC_RATE_HZ / 1000), shiftHz(line.shiftHz)
{
    if (shiftHz != 0)
        delaySamples = std::max(0.0, delaySamples - HILBERT_DELAY);
    delaySamples += CODEC_LATENCY_SAMPLES;
    if (line.lowEdgeHz > 0)
        filters.push_back(Edge(line.lowEdgeHz, true));
    if (line.highEdgeHz > 0)
        filters.push_back(Edge(line.highEdgeHz, false));
    if (line.slopeDb != 0)
        filters.push_back(Slope(line.slopeDb));
    if (line.notchHz > 0)
        filters.push_back(Notch(line.notchHz, line.notchDb));
}

double Path::Interpolate(double position) const
{
    const double whole = std::floor(position);
    const double phase = (position - whole) * KERNEL_PHASES;
    const int row = std::min(int(phase), KERNEL_PHASES - 1);
    const auto between = float(phase - row);
    const Kernel& below = Kernels()[row];
    const Kernel& above = Kernels()[row + 1];

    Kernel window;
    source.Copy(int64_t(whole) - (KERNEL_TAPS / 2 - 1), window);
    std::array<float, 4> lanes{};
    for (size_t tap = 0; tap < KERNEL_TAPS; tap += lanes.size())
        for (size_t i = 0; i < lanes.size(); ++i)
            lanes[i] += window[tap + i] * (below[tap + i] + between * (above[tap + i] - below[tap + i]));
    return lanes[0] + lanes[1] + lanes[2] + lanes[3];
}

double Path::Shift(double x, int64_t number)
{
    static const auto hilbert = [] {
        std::array<double, HILBERT_DELAY + 1> taps{};
        for (int k = 1; k <= HILBERT_DELAY; k += 2)
            taps[k] = 2 / (pi * k) * Kaiser(double(k) / (HILBERT_DELAY + 1), 7);
        return taps;
    }();
    const auto history = [&](int64_t n) -> double& { return shiftHistory[uint64_t(n) % shiftHistory.size()]; };

    history(number) = x;
    const int64_t centre = number - HILBERT_DELAY;
    double quadrature = 0;
    for (int k = 1; k <= HILBERT_DELAY; k += 2)
        quadrature += hilbert[k] * (history(centre - k) - history(centre + k));
    const double angle = Radians(shiftHz) * double(number);
    return history(centre) * std::cos(angle) - quadrature * std::sin(angle);
}

void Path::AddTo(int64_t first, double gain, std::span<float> out)
{
    for (int64_t number = first; float& sample : out) {
        double x = Interpolate((double(number) - delaySamples) * ratio);
        if (shiftHz != 0)
            x = Shift(x, number);
        for (Biquad& filter : filters)
            x = filter.Filter(x);
        sample += float(gain * x);
        ++number;
    }
}

} // namespace sim
