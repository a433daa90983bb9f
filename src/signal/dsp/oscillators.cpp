// Phasors, oscillators and angles.
#include "signal/dsp/oscillators.h"

#include "signal/dsp/vector.h"

#include <array>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr int QUARTER_STEPS = 64;
/// One step of the quarter wave, pi / 128, in Q19.
constexpr int STEP_ANGLE = 12868;
constexpr int OSCILLATOR_NUDGE = 7;
constexpr int MIXER_NUDGE = 15;
/// The carrier that the mixer works out ahead of its products, at most.
constexpr size_t MIXER_CHUNK = BLOCK_SAMPLES;
/// 1 / (2 pi) in Q11.
constexpr int TURNS_PER_RADIAN = 326;

constexpr auto DspCosineTable = []() consteval
{
    using namespace const_math;
    std::array<int16_t, QUARTER_STEPS + 1> table{};
    for (int i = 0; i <= QUARTER_STEPS; ++i)
        table[i] = static_cast<int16_t>(Round(PHASOR_AMPLITUDE * Cos(i * PI / (2 * QUARTER_STEPS))));
    return table;
}
();

/// Every interpolated phasor, worked out once so that a ramp costs one load per sample.
constexpr auto PHASORS = []() consteval
{
    constexpr int QUARTER = COARSE_PHASE_TURN / 4;
    std::array<Complex16, COARSE_PHASE_TURN> table{};
    for (int phase = 0; phase < QUARTER; ++phase) {
        const int delta = ((phase % 16) * STEP_ANGLE) >> 4;
        const int cos = DspCosineTable[phase / 16];
        const int sin = DspCosineTable[QUARTER_STEPS - phase / 16];
        table[phase] = Wrap16(cos - ((delta * sin) >> 19), sin + ((delta * cos) >> 19));
    }
    for (int phase = QUARTER; phase < COARSE_PHASE_TURN; ++phase)
        table[phase] = Wrap16(-table[phase - QUARTER].im, table[phase - QUARTER].re);
    return table;
}
();

/// Their real parts alone, half the memory, for the ramps of tones.
constexpr auto COSINES = []() consteval
{
    std::array<int16_t, COARSE_PHASE_TURN> table{};
    for (int phase = 0; phase < COARSE_PHASE_TURN; ++phase)
        table[phase] = PHASORS[phase].re;
    return table;
}
();

/// The angles whose tangents are k / 64.
constexpr auto DspAtanTable = []() consteval
{
    using namespace const_math;
    std::array<int32_t, 65> table{};
    for (int k = 0; k < Count(table); ++k)
        table[k] = static_cast<int32_t>(Round(Atan(k / 64.0) * PHASE_TURN / (2 * PI)));
    return table;
}
();

/// Calls use(i, z) for each i below count, turning z after each.
template <typename Use>
void Rotate(Complex16& z, Complex16 rotation, size_t count, Use use)
{
    Complex16 now = z;
    for (size_t i = 0; i < count; ++i) {
        use(i, now);
        now = Wrap16((rotation.re * now.re - rotation.im * now.im) >> 15,
                     (rotation.re * now.im + rotation.im * now.re) >> 15);
    }
    z = now;
}

/// floor(n / d) for d and the quotient under 2^32. The 32-bit x86 code divides in one instruction, which takes a 64-bit
/// dividend, rather than through the library's division of 64 bits by 64; a quotient too large would fault.
inline uint32_t DivideToNarrow(uint64_t n, uint64_t d)
{
#if defined(__i386__) && defined(__GNUC__)
    uint32_t quotient, remainder;
    asm("divl %4"
        : "=a"(quotient), "=d"(remainder)
        : "a"(static_cast<uint32_t>(n)), "d"(static_cast<uint32_t>(n >> 32)), "rm"(static_cast<uint32_t>(d)));
    return quotient;
#else
    return static_cast<uint32_t>(n / d);
#endif
}

/// The angle whose tangent is y / x, for 0 < y <= x < 2^32: the table's entry below it, plus the slope there times
/// the rest. The tangent's quotient is at most 2^30, the slope's under 2^20 (a dividend under 2^50 over at least 2^30).
int32_t OctantAngle(uint64_t x, uint64_t y)
{
    const uint32_t tangent = DivideToNarrow(y << 30, x);
    const uint32_t entry = tangent >> 24;
    const uint64_t rest = tangent - (entry << 24);
    const uint32_t secantSquared = (tangent >> 6) * entry + Bit(30);
    return DspAtanTable[entry] + static_cast<int32_t>(DivideToNarrow((rest * TURNS_PER_RADIAN) << 17, secantSquared));
}

/// The angle of DspAtan2, inline, so that the discriminator's loop makes no call for it.
inline int32_t Angle(int32_t x, int32_t y)
{
    struct {
        int64_t x, y;
    } v{x, y};
    int32_t angle = 0;
    if (v.y < 0) {
        angle += PHASE_TURN / 2;
        v = {-v.x, -v.y};
    }
    if (v.x < 0) {
        angle += PHASE_TURN / 4;
        v = {v.y, -v.x};
    }
    if (v.y >= v.x) {
        angle += PHASE_TURN / 8;
        v = {v.x + v.y, v.y - v.x};
    }
    // Where y is not nought, x + y above is under 2^32, as both reach 2^31 only at (-2^31, -2^31).
    return v.y == 0 ? angle : angle + OctantAngle(v.x, v.y);
}

} // namespace

Complex16 DspPhasorFromPhase(int phase)
{
    return PHASORS[phase & (COARSE_PHASE_TURN - 1)];
}

int32_t DspPhasorRamp(int32_t phase, int32_t step, Points out)
{
    for (Complex16& phasor : out) {
        phasor = DspPhasorFromPhase(RoundShift(phase, 16));
        phase += step;
    }
    return phase;
}

#if defined(__SSE2__)
/// The entries of `table` at the indices in the 16-bit lanes of `index`.
template <size_t Size, size_t... LANE>
__m128i Gathered(const std::array<int16_t, Size>& table, __m128i index, std::index_sequence<LANE...>)
{
    return _mm_setr_epi16(table[_mm_extract_epi16(index, LANE)]...);
}
#endif

int32_t DspCosineRamp(int32_t phase, int32_t step, Samples out)
{
    // Rounded as RoundShift rounds, by a bias added once.
    constexpr uint32_t HALF = Bit(15);
    const auto cosine = [](uint32_t biased) { return COSINES[(biased >> 16) & (COARSE_PHASE_TURN - 1)]; };
    const auto stride = static_cast<uint32_t>(step);
    const uint32_t biased = static_cast<uint32_t>(phase) + HALF;
    size_t i = 0;
#if defined(__SSE2__)
    // Eight phases at a time in vector lanes, their indices packed into 16-bit lanes (the whole part of a phase
    // has the same low 12 bits in 16 signed ones), and each cosine loaded by its index into its lane of the output.
    constexpr size_t LANES = 8;
    // The steps to the first four lanes, 0, 1, 2 and 3 of them, as sums of one step shifted along.
    const __m128i steps = _mm_slli_si128(_mm_set1_epi32(step), 4);
    const __m128i offsets = _mm_add_epi32(_mm_add_epi32(steps, _mm_slli_si128(steps, 4)), _mm_slli_si128(steps, 8));
    __m128i low = _mm_add_epi32(_mm_set1_epi32(static_cast<int32_t>(biased)), offsets);
    __m128i high = _mm_add_epi32(low, _mm_set1_epi32(static_cast<int32_t>(LANES / 2 * stride)));
    const __m128i ahead = _mm_set1_epi32(static_cast<int32_t>(LANES * stride));
    const __m128i mask = _mm_set1_epi16(COARSE_PHASE_TURN - 1);
    for (; i + LANES <= out.size(); i += LANES) {
        const __m128i index = _mm_and_si128(_mm_packs_epi32(_mm_srai_epi32(low, 16), _mm_srai_epi32(high, 16)), mask);
        const __m128i cosines = Gathered(COSINES, index, std::make_index_sequence<LANES>{});
        _mm_storeu_si128(reinterpret_cast<__m128i*>(&out[i]), cosines);
        low = _mm_add_epi32(low, ahead);
        high = _mm_add_epi32(high, ahead);
    }
#endif
    for (; i < out.size(); ++i)
        out[i] = cosine(biased + static_cast<uint32_t>(i) * stride);
    return static_cast<int32_t>(biased + static_cast<uint32_t>(out.size()) * stride - HALF);
}

void DspGeneratePhasorQ15(Complex16& z, Complex16 rotation, Points out)
{
    Rotate(z, rotation, out.size(), [=](size_t i, Complex16 now) { out[i] = now; });
}

void DspStabilisePhasor(Complex16& z, int amplitude, int step)
{
    const int32_t shortfall = amplitude * amplitude - static_cast<int32_t>(Norm(z));
    if (shortfall > 0)
        z.re = Wrap16(z.re < 0 ? z.re - step : z.re + step);
    else if (shortfall < 0)
        z.im = Wrap16(z.im < 0 ? z.im + step : z.im - step);
}

void DspRealOscillator(Complex16& z, Complex16 rotation, Samples out)
{
    Rotate(z, rotation, out.size(), [=](size_t i, Complex16 now) { out[i] = now.re; });
    DspStabilisePhasor(z, PHASOR_AMPLITUDE, OSCILLATOR_NUDGE);
}

void DspMixDown(Complex16& z, Complex16 rotation, ConstSamples x, Points out)
{
    // The carrier's turns are one chain of multiplications, each waiting for the last, so the chain runs alone and
    // the mixing, which does not wait, runs after it as products that the compiler vectorises.
    std::array<Complex16, MIXER_CHUNK> carrier;
    for (size_t first = 0; first < out.size(); first += MIXER_CHUNK) {
        const size_t count = std::min(MIXER_CHUNK, out.size() - first);
        DspGeneratePhasorQ15(z, rotation, Points{carrier}.first(count));
        DspComplexScaleQ14(x.subspan(first, count), Points{carrier}.first(count), out.subspan(first, count));
    }
    DspStabilisePhasor(z, PHASOR_AMPLITUDE, MIXER_NUDGE);
}

void DspMixerCarrier(Complex16& z, Complex16 rotation, Points out)
{
    DspGeneratePhasorQ15(z, rotation, out);
    DspStabilisePhasor(z, PHASOR_AMPLITUDE, MIXER_NUDGE);
}

void DspRunQuadratureOscillator(Complex16& z, int rate, Points out)
{
    // 1 - cos of the angle, to the second order.
    const int32_t droop = RoundShift(rate * rate, 17);
    Complex32 fine{z.re << 16, z.im << 16};
    Complex16 now = z;
    for (Complex16& phasor : out) {
        phasor = now;
        fine.re -= droop * now.re + rate * now.im;
        fine.im += rate * now.re - droop * now.im;
        now = Wrap16(RoundShift(fine.re, 16), RoundShift(fine.im, 16));
    }
    z = now;
}

int32_t DspAtan2(int32_t x, int32_t y)
{
    return Angle(x, y);
}

void DspFmDiscriminate(int32_t& previous, ConstPoints x, Samples out)
{
    for (size_t i = 0; i < out.size(); ++i) {
        const int32_t angle = Angle(x[i].re, x[i].im);
        out[i] = static_cast<Sample>(RoundShift(WrapAngle(angle - previous), 16));
        previous = angle;
    }
}
