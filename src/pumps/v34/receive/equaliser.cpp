// The V.34 equaliser, and its start from the spectrum of PP.
#include "pumps/v34/receive/equaliser.h"

#include "base/core.h"
#include "signal/dsp/adaptive.h"
#include "signal/dsp/filters.h"
#include "signal/dsp/oscillators.h"
#include "signal/dsp/search.h"
#include "signal/dsp/vector.h"

namespace {

constexpr int TAPS = V34Equaliser::TAPS;
constexpr int TAP_SHIFT = 12;
constexpr int ACCUMULATOR_SHIFT = 16;
/// By Stage. At the front end's level the coarsest is about 0.4 of the normalised step.
constexpr int STEP_SHIFTS[] = {0, 10, 8, 6, 5};
constexpr int LEAK_SHIFT = 14;
constexpr int NEARLY_ALL_ENERGY = 4088;

using Period = std::array<Complex16, TAPS>;

// PP has a line every 1/48 of the symbol rate. Those beyond half the symbol rate fade out, to keep the response short.
constexpr int OUTERMOST_LINE = 27;
constexpr int FADING_LINES = 7;
/// Spectra carry four fraction bits. A line 30 dB below the average is boosted no further.
constexpr int SPECTRUM_SHIFT = 4;
constexpr int64_t LINE_POWER_FLOOR = 1 << 16;

void RoundTaps(V34Equaliser& equaliser)
{
    static_assert(ACCUMULATOR_SHIFT == 16);
    for (int part = 0; part < 2; ++part)
        DspRoundUpperHalves(equaliser.accumulators[part], equaliser.taps[part]);
}

Period InterleavedTaps(const V34Equaliser& equaliser)
{
    Period taps;
    for (int k = 0; k < TAPS; ++k)
        taps[k] = {equaliser.taps[0][k], equaliser.taps[1][k]};
    return taps;
}

int Wrapped(int index)
{
    return (index % TAPS + TAPS) % TAPS;
}

Complex16 CarrierAt(uint32_t carrierPerSymbol, int sample)
{
    return DspPhasorFromPhase((carrierPerSymbol / SAMPLES_PER_SYMBOL * sample + Bit(19)) >> 20);
}

/// The mean over a period of value(i) times the conjugate of harmonic `line`.
template <typename Value>
Complex32 SpectralLine(const Period& circle, int line, int count, Value value)
{
    const int stride = Wrapped(line * (TAPS / count));
    Complex32 sum{};
    for (int i = 0, angle = 0; i < count; ++i, angle += angle + stride < TAPS ? stride : stride - TAPS) {
        const Complex16 x = value(i), turn = circle[angle];
        sum.re += (x.re * turn.re + x.im * turn.im) >> (12 - SPECTRUM_SHIFT);
        sum.im += (x.im * turn.re - x.re * turn.im) >> (12 - SPECTRUM_SHIFT);
    }
    return {sum.re / count, sum.im / count};
}

int Weight(int line)
{
    return std::clamp(OUTERMOST_LINE + 1 - Abs(line), 0, FADING_LINES + 1);
}

using Spectrum = std::array<Complex32, 2 * OUTERMOST_LINE + 1>;

void ReceivedSpectrum(const Period& circle, ConstSamples periods, int position, uint32_t carrierPerSymbol,
                      Spectrum& spectrum)
{
    Period baseband{};
    for (int i = 0; i < 2 * TAPS; ++i) {
        const Complex16 carrier = CarrierAt(carrierPerSymbol, i - position);
        Complex16& mean = baseband[Wrapped(i - position)];
        mean = Wrap16(mean.re + (periods[i] * carrier.re >> 13), mean.im - (periods[i] * carrier.im >> 13));
    }
    for (int line = -OUTERMOST_LINE; line <= OUTERMOST_LINE; ++line)
        spectrum[line + OUTERMOST_LINE] = SpectralLine(circle, line, TAPS, [&](int i) { return baseband[i]; });
}

/// The Q12 response that makes a line and its alias, a symbol rate away, add up to the line that was sent.
Complex32 WantedResponse(const Period& circle, const Spectrum& received, int line)
{
    const auto weightedPower = [&](int other) -> int64_t {
        if (Weight(other) == 0)
            return 0;
        const Complex32 z = received[other + OUTERMOST_LINE];
        return Weight(other) * (int64_t{z.re} * z.re + int64_t{z.im} * z.im + LINE_POWER_FLOOR);
    };
    const int64_t power = weightedPower(line) + weightedPower(line < 0 ? line + PP_PERIOD : line - PP_PERIOD);
    const Complex32 z = received[line + OUTERMOST_LINE];
    const Complex32 sent = SpectralLine(circle, line, PP_PERIOD, V34PpSymbol);
    const auto scaled = [&](int64_t product) {
        return static_cast<int32_t>((product * Weight(line) << TAP_SHIFT) / power);
    };
    return {scaled(int64_t{sent.re} * z.re + int64_t{sent.im} * z.im),
            scaled(int64_t{sent.im} * z.re - int64_t{sent.re} * z.im)};
}

} // namespace

void V34ResetEqualizerLength(V34Equaliser& equaliser)
{
    equaliser.offset = 0;
    equaliser.length = TAPS;
}

void V34ChooseEqualizerLength(V34Equaliser& equaliser, int shortest, bool force)
{
    const Period taps = InterleavedTaps(equaliser);
    for (int length = shortest; length < TAPS; length += V34Equaliser::LENGTH_STEP) {
        const int offset = DspFindEnergyPeak16(taps, length, force ? 0 : NEARLY_ALL_ENERGY);
        if (offset == NO_ENERGY_PEAK)
            continue;
        equaliser.offset = offset;
        equaliser.length = length;
        for (auto& part : equaliser.accumulators) {
            DspZero(std::span{part}.first(offset));
            DspZero(std::span{part}.subspan(offset + length));
        }
        RoundTaps(equaliser);
        return;
    }
}

void V34RxEqualise(const V34Equaliser& equaliser, ConstSamples samples, V34Batch& out)
{
    const auto taps = [&](int part) {
        return std::span{equaliser.taps[part]}.subspan(equaliser.offset, equaliser.length);
    };
    std::array<int32_t, V34_BATCH_SYMBOLS> re, im;
    DspCorrelatePair(samples.subspan(equaliser.offset), taps(0), taps(1), SAMPLES_PER_SYMBOL, re, im);
    for (int i = 0; i < V34_BATCH_SYMBOLS; ++i)
        out[i] = {Saturate16(RoundShift(re[i], TAP_SHIFT)), Saturate16(RoundShift(im[i], TAP_SHIFT))};
}

void V34RxAdaptEqualiser(V34Equaliser& equaliser, ConstSamples samples, const V34Batch& error, Stage stage)
{
    if (stage == Stage::FROZEN)
        return;
    // Tap k learns from the samples k, k + 3, k + 6 ... that met the batch's errors.
    const auto inUse = [&](int part) {
        return std::span{equaliser.accumulators[part]}.subspan(equaliser.offset, equaliser.length);
    };
    DspLmsUpdateSplitTaps(samples.subspan(equaliser.offset), error, SAMPLES_PER_SYMBOL, STEP_SHIFTS[Raw(stage)],
                          inUse(0), inUse(1));
    RoundTaps(equaliser);
}

void V34RxReferThroughEqualiser(const V34Equaliser& equaliser, const V34Batch& error, Samples disturbance)
{
    std::array<int32_t, V34Equaliser::BATCH_SPAN> sums;
    DspFirTransposeSplitTaps(equaliser.taps[0], equaliser.taps[1], error, SAMPLES_PER_SYMBOL, sums);
    for (size_t n = 0; n < sums.size(); ++n)
        disturbance[n] = Saturate16(RoundShift(-sums[n], TAP_SHIFT));
}

void V34RxLeakEqualiser(V34Equaliser& equaliser)
{
    for (auto& part : equaliser.accumulators)
        for (int32_t& tap : part)
            tap -= tap >> LEAK_SHIFT;
}

void V34RxSolveEqualiser(V34Equaliser& equaliser, ConstSamples periods, int position, uint32_t carrierPerSymbol)
{
    Period circle;
    DspPhasorRamp(0, PHASE_TURN / TAPS, circle);
    Spectrum received;
    ReceivedSpectrum(circle, periods, position, carrierPerSymbol, received);

    auto& [re, im] = equaliser.accumulators;
    DspZero(re);
    DspZero(im);
    for (int line = -OUTERMOST_LINE; line <= OUTERMOST_LINE; ++line) {
        const Complex32 wanted = WantedResponse(circle, received, line);
        const Complex16 response{Saturate16(wanted.re >> 2), Saturate16(wanted.im >> 2)};
        const int stride = Wrapped(line);
        for (int k = 0, angle = 0; k < TAPS; ++k, angle += angle + stride < TAPS ? stride : stride - TAPS) {
            re[k] += (response.re * circle[angle].re + response.im * circle[angle].im) >> 4;
            im[k] += (response.im * circle[angle].re - response.re * circle[angle].im) >> 4;
        }
    }

    // The sums have 18 fraction bits and lie at baseband.
    for (int k = 0; k < TAPS; ++k) {
        const Complex16 carrier = CarrierAt(carrierPerSymbol, k);
        const int64_t a = re[k] / TAPS, b = im[k] / TAPS;
        re[k] = static_cast<int32_t>((a * carrier.re + b * carrier.im) >> 2);
        im[k] = static_cast<int32_t>((b * carrier.re - a * carrier.im) >> 2);
    }
    V34ResetEqualizerLength(equaliser);
    RoundTaps(equaliser);
}

void V34RxLogEqualizer(const V34Equaliser& equaliser)
{
    CoreTrace(Trace::EQUALISER_TAPS, InterleavedTaps(equaliser));
}
