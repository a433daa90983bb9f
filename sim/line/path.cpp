#include "sim/line/path.h"

#include "base/types.h"
#include "sim/line/g711.h"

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

/// How many times a recurring change has happened by then.
int64_t Occurrences(const Recurring& change, int64_t elapsed)
{
    return change.size == 0 ? 0 : elapsed / std::max<int64_t>(1, std::llround(change.everySeconds * CODEC_RATE_HZ));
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

std::vector<double> Path::Dispersion(double lowMs, double highMs)
{
    constexpr int TAPS = 160;
    constexpr int TAPERED = 16;
    constexpr int BINS = 1024;
    constexpr int STEPS = 16;
    constexpr double CENTRE_HZ = 1800;
    constexpr double EDGE_HZ = 1200;
    /// Beyond 120 and 3480 Hz the delay grows no more.
    constexpr double FARTHEST = 1.4;
    static_assert(DISPERSION_DELAY > TAPERED);

    // The delay rises with the square of the distance from the centre, as the edges of a loaded loop or a carrier
    // channel have it, and the phase is its integral.
    const auto delay = [&](double hz) {
        const double x = std::clamp((hz - CENTRE_HZ) / EDGE_HZ, -FARTHEST, FARTHEST);
        return DISPERSION_DELAY + (x < 0 ? lowMs : highMs) * x * x * CODEC_RATE_HZ / 1000;
    };
    std::vector<double> phase(BINS / 2 + 1);
    double integral = 0;
    for (int bin = 1; bin <= BINS / 2; ++bin) {
        for (int step = 0; step < STEPS; ++step)
            integral += delay((bin - 1 + (step + 0.5) / STEPS) * CODEC_RATE_HZ / BINS) * 2 * pi / BINS / STEPS;
        phase[bin] = -integral;
    }

    // Unit magnitude at every bin, so the loss stays as it was; the Nyquist bin keeps only its real part.
    std::vector<double> taps(TAPS);
    for (int n = 0; n < TAPS; ++n) {
        double sum = 1 + std::cos(phase[BINS / 2]) * (n % 2 ? -1 : 1);
        for (int bin = 1; bin < BINS / 2; ++bin)
            sum += 2 * std::cos(phase[bin] + 2 * pi * bin * n / BINS);
        const int fromEnd = std::min(n, TAPS - 1 - n);
        const double taper = fromEnd < TAPERED ? (1 - std::cos(pi * (fromEnd + 0.5) / TAPERED)) / 2 : 1;
        taps[n] = sum / BINS * taper;
    }
    // Oldest sample first.
    std::ranges::reverse(taps);
    return taps;
}

double Path::DelayMs(const LineSettings& line)
{
    const Impairments& impaired = line.impairments;
    const bool rotating = line.shiftHz != 0 || impaired.jitterDegrees != 0 || impaired.phaseHits.size != 0;
    const bool dispersing = impaired.groupDelayLowMs != 0 || impaired.groupDelayHighMs != 0;
    return std::max(line.delayMs,
                    ((rotating ? HILBERT_DELAY : 0) + (dispersing ? DISPERSION_DELAY : 0)) * 1000.0 / CODEC_RATE_HZ);
}

Path::Path(const Timeline& sent, const LineSettings& line, double clockRatio, uint32_t seed)
    : source(sent), impairments(line.impairments), ratio(clockRatio), shiftHz(line.shiftHz),
      rotating(shiftHz != 0 || impairments.jitterDegrees != 0 || impairments.phaseHits.size != 0),
      stepping(impairments.gainHits.size != 0 || impairments.dropouts.size != 0),
      referenceRms(RMS_AT_0_DBM * FromDb(line.sendLevelDbm)), random(seed)
{
    if (impairments.groupDelayLowMs != 0 || impairments.groupDelayHighMs != 0) {
        dispersion = Dispersion(impairments.groupDelayLowMs, impairments.groupDelayHighMs);
        dispersionHistory.resize(2 * dispersion.size());
    }
    delaySamples = DelayMs(line) * CODEC_RATE_HZ / 1000 - (rotating ? HILBERT_DELAY : 0) -
                   (dispersion.empty() ? 0 : DISPERSION_DELAY) + CODEC_LATENCY_SAMPLES;
    if (line.lowEdgeHz > 0)
        filters.push_back(Edge(line.lowEdgeHz, true));
    if (line.highEdgeHz > 0)
        filters.push_back(Edge(line.highEdgeHz, false));
    if (line.slopeDb != 0)
        filters.push_back(Slope(line.slopeDb));
    if (line.notchHz > 0)
        filters.push_back(Notch(line.notchHz, line.notchDb));

    // A cos(wt) gains A²/2 cos(2wt) from the square, and A³/4 cos(3wt) and 3A³/4 cos(wt) from the cube.
    const double peak = std::numbers::sqrt2 * referenceRms;
    if (impairments.secondHarmonicDb)
        secondOrder = 2 * FromDb(-*impairments.secondHarmonicDb) / peak;
    if (impairments.thirdHarmonicDb)
        thirdOrder = 4 * FromDb(-*impairments.thirdHarmonicDb) / (peak * peak);
    firstOrder = 1 - 0.75 * thirdOrder * peak * peak;

    conversions.resize(size_t(std::max(0, impairments.codecConversions)));
    if (!conversions.empty())
        conversions.front().padGain = FromDb(-impairments.codecPadDb);
    toCodec = FromDb(-line.lossDb / 2) * RMS_AT_0_DBM0 / RMS_AT_0_DBM;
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

double Path::Distort(double x) const
{
    return firstOrder * x + secondOrder * x * x + thirdOrder * x * x * x;
}

double Path::Convert(double x)
{
    const Law law = impairments.codecLaw;
    for (Conversion& conversion : conversions) {
        const double level = conversion.antiAliasing.Filter(x * toCodec);
        uint8_t code = G711Encode(law, std::clamp(int(std::lround(level)), INT16_MIN, INT16_MAX));
        if (conversion.padGain != 1)
            code = G711Encode(law, int(std::lround(conversion.padGain * G711Decode(law, code))));
        x = conversion.smoothing.Filter(G711Decode(law, code)) / toCodec;
    }
    return x;
}

double Path::Rotate(double x, int64_t number)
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
    constexpr double RADIANS_PER_DEGREE = pi / 180;
    double angle = Radians(shiftHz) * double(number);
    if (impairments.jitterDegrees != 0)
        angle += impairments.jitterDegrees / 2 * RADIANS_PER_DEGREE *
                 std::sin(Radians(impairments.jitterHz) * double(number));
    if (Occurrences(impairments.phaseHits, number - start) % 2)
        angle += impairments.phaseHits.size * RADIANS_PER_DEGREE;
    return history(centre) * std::cos(angle) - quadrature * std::sin(angle);
}

double Path::Disperse(double x)
{
    const size_t taps = dispersion.size();
    dispersionNext = (dispersionNext + 1) % taps;
    dispersionHistory[dispersionNext] = dispersionHistory[dispersionNext + taps] = x;
    const double* oldest = &dispersionHistory[dispersionNext + 1];
    std::array<double, 4> lanes{};
    for (size_t tap = 0; tap < taps; tap += lanes.size())
        for (size_t i = 0; i < lanes.size(); ++i)
            lanes[i] += dispersion[tap + i] * oldest[tap + i];
    return lanes[0] + lanes[1] + lanes[2] + lanes[3];
}

double Path::CarrierGain(int64_t elapsed) const
{
    double gain = Occurrences(impairments.gainHits, elapsed) % 2 ? FromDb(impairments.gainHits.size) : 1;
    if (const int64_t dropped = Occurrences(impairments.dropouts, elapsed)) {
        const int64_t since = elapsed - std::llround(dropped * impairments.dropouts.everySeconds * CODEC_RATE_HZ);
        if (since < impairments.dropouts.size * CODEC_RATE_HZ / 1000)
            gain = 0;
    }
    return gain;
}

double Path::Interference(int64_t number)
{
    constexpr int IMPULSE_SAMPLES = CODEC_RATE_HZ / 1000;
    double x = 0;
    if (impairments.toneHz > 0)
        x += std::numbers::sqrt2 * referenceRms * FromDb(-impairments.toneDb) *
             std::cos(Radians(impairments.toneHz) * double(number));
    if (impairments.impulsesPerSecond > 0) {
        std::exponential_distribution<double> gap(impairments.impulsesPerSecond / CODEC_RATE_HZ);
        if (nextImpulse < 0)
            nextImpulse = number + std::llround(gap(random));
        if (number >= nextImpulse) {
            impulseEnd = number + IMPULSE_SAMPLES;
            nextImpulse = impulseEnd + std::llround(gap(random));
        }
        if (number < impulseEnd)
            x += referenceRms * FromDb(-impairments.impulseDb) * gaussian(random);
    }
    return x;
}

void Path::AddTo(int64_t first, double gain, std::span<float> out)
{
    if (start < 0)
        start = first;
    for (int64_t number = first; float& sample : out) {
        double x = Interpolate((double(number) - delaySamples) * ratio);
        if (secondOrder != 0 || thirdOrder != 0)
            x = Distort(x);
        if (!conversions.empty())
            x = Convert(x);
        if (rotating)
            x = Rotate(x, number);
        for (Biquad& filter : filters)
            x = filter.Filter(x);
        if (!dispersion.empty())
            x = Disperse(x);
        if (stepping)
            x *= CarrierGain(number - start);
        if (impairments.toneHz > 0 || impairments.impulsesPerSecond > 0)
            x += Interference(number);
        sample += float(gain * x);
        ++number;
    }
}

} // namespace sim
