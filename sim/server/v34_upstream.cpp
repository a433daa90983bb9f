#include "sim/server/v34_upstream.h"

#include "pumps/v34/rate_table.h"

#include <numbers>

namespace sim {
namespace {

using std::numbers::pi;

/// The exact symbol rates are 2400 times these, and the carriers those fractions of them (V.34 tables 1 and 2).
constexpr double SYMBOL_RATIOS[] = {1, 8.0 / 7, 7.0 / 6, 5.0 / 4, 4.0 / 3, 10.0 / 7};
constexpr double CARRIER_RATIOS[][2] = {{2.0 / 3, 3.0 / 4}, {3.0 / 5, 2.0 / 3}, {3.0 / 5, 2.0 / 3},
                                        {3.0 / 5, 2.0 / 3}, {4.0 / 7, 3.0 / 5}, {4.0 / 7, 4.0 / 7}};

/// The equaliser is solved again from these symbols, by when the loop has found the caller's clock.
constexpr int64_t REFINED_FROM = 600;
constexpr int64_t REFINED_AT = 4600;
constexpr int MEASURED_SYMBOLS = 1024;
constexpr int SURE_OF_S = 24;
/// Kept in hand when the rate is chosen: the codec's noise grows with the signal, so data's peaks suffer more.
constexpr double MARGIN_DB = 2;

Complex Point(const V34TrainingConstellation& constellation, int label)
{
    return Complex(constellation[label].re, constellation[label].im) / double(V34_SYMBOL_RMS);
}

std::vector<Complex> Trn(size_t count)
{
    std::vector<Complex> symbols;
    for (UpstreamScrambler scrambler; symbols.size() < count;) {
        const int low = scrambler.Scramble(true);
        symbols.push_back(Point(V34_4_POINTS, low + 2 * scrambler.Scramble(true)));
    }
    return symbols;
}

int Nearest(const V34TrainingConstellation& constellation, Complex symbol)
{
    int best = 0;
    for (int label = 1; label < 1 << constellation.bitsPerSymbol; ++label)
        if (std::norm(symbol - Point(constellation, label)) < std::norm(symbol - Point(constellation, best)))
            best = label;
    return best;
}

} // namespace

V34Upstream::V34Upstream(int symbolRate, bool highCarrier, bool sixteenPoints, ByteSink dataSink)
    : symbolRateIndex(symbolRate), dense(sixteenPoints), kernels(KERNEL_PHASES + 1), trn(Trn(KNOWN_SYMBOLS)),
      correlator(std::span{trn}.first(MATCHED_SYMBOLS), 2)
{
    const double carrierRatio = CARRIER_RATIOS[symbolRate][highCarrier];
    halfSymbol = CODEC_RATE_HZ / (2400 * SYMBOL_RATIOS[symbolRate]) / 2;
    carrierRadians = pi * carrierRatio / halfSymbol;
    mixerStep = std::polar(1.0, -pi * carrierRatio);

    // A band-pass around the carrier. It only has to keep out what would alias; the equaliser does the rest.
    constexpr double WIDTH = 0.68;
    for (int phase = 0; phase <= KERNEL_PHASES; ++phase)
        for (int tap = 0; tap < KERNEL_TAPS; ++tap) {
            const double t = KERNEL_TAPS / 2 - 1 + double(phase) / KERNEL_PHASES - tap;
            const double window = std::pow(std::cos(pi * t / KERNEL_TAPS), 3);
            kernels[phase][tap] =
                std::polar(window, carrierRadians * t) * (t == 0 ? WIDTH : std::sin(pi * WIDTH * t) / (pi * t));
        }

    V34RxInitBitSink(sink, Role::CALLING, DpNoOp);
    V34SetRxBitMode(sink, dataSink);
    V34RxSelectDataSink(sink);
}

void V34Upstream::Receive(std::span<const double> block)
{
    for (const double sample : block) {
        input.Push(sample);
        for (; untilNext < 1; untilNext += halfSymbol) {
            baseband.Push(Resample());
            ++halfSymbols;
            if (stage <= Stage::FIRST_TRAINING)
                Acquire();
            else if (halfSymbols % 2 == 0)
                TakeSymbol(Dot(equaliser, baseband.Last(EQUALISER_TAPS)));
        }
        untilNext -= 1;
    }
}

Complex V34Upstream::Resample()
{
    const auto& kernel = kernels[std::lround(std::max(untilNext, 0.0) * KERNEL_PHASES)];
    mixer *= mixerStep;
    return mixer * std::inner_product(kernel.begin(), kernel.end(), input.Last(KERNEL_TAPS), Complex{});
}

void V34Upstream::Acquire()
{
    if (stage == Stage::HUNTING && correlator.Passed(baseband)) {
        // Counted so that symbol k of TRN stands at the equaliser's centre when the count is 2 k.
        halfSymbols = 2 * (MATCHED_SYMBOLS - 1) + correlator.LAG - EQUALISER_TAPS / 2;
        stage = Stage::FIRST_TRAINING;
    }
    if (stage == Stage::FIRST_TRAINING && halfSymbols == 2 * (KNOWN_SYMBOLS - 1)) {
        for (size_t k = 0; k < KNOWN_SYMBOLS; ++k)
            examples.Add(baseband.Last(EQUALISER_TAPS + 2 * (KNOWN_SYMBOLS - 1 - k)), trn[k]);
        equaliser = examples.Solve();
        stage = Stage::JA;
    }
}

void V34Upstream::Steer(double radians, int count)
{
    // The gains of a straight-line fit to all that has been seen, until its memory is long enough.
    constexpr int SHORTEST_MEMORY = 64;
    constexpr int LONGEST_MEMORY = 3000;
    tracked = std::min(tracked + count, LONGEST_MEMORY);
    const double memory = std::max(tracked, SHORTEST_MEMORY);
    const double late = radians / carrierRadians * count;
    untilNext -= late * std::min(4 / memory, 0.01);
    halfSymbol -= late * std::min(6 / (memory * memory), 4e-5) / 2;
}

void V34Upstream::TakeSymbol(Complex symbol)
{
    if (stage == Stage::DATA)
        TakeData(symbol);
    else if (stage != Stage::BETWEEN || sSymbols >= SURE_OF_S)
        TakeTraining(symbol);
    WatchForS(symbol);
}

void V34Upstream::WatchForS(Complex symbol)
{
    constexpr double CLOSE = 0.1;
    // S is the points 0 and 3 in turn.
    const Complex next = Point(V34_4_POINTS, (sSymbols + sBarSymbols) % 2 ? 3 : 0);
    if (sSymbols >= SURE_OF_S && (sBarSymbols > 0 || std::norm(symbol + next) < CLOSE))
        ++sBarSymbols;
    else
        sSymbols = std::norm(symbol - next) < CLOSE ? sSymbols + 1 : 0;

    if (sSymbols == SURE_OF_S && ja) {
        renegotiates |= stage == Stage::DATA;
        jdAnswered = true;
        stage = Stage::BETWEEN;
    }
    if (sBarSymbols == S_BAR_SYMBOLS) {
        sSymbols = sBarSymbols = 0;
        // The first acknowledges Jd', and every later one leads into a constellation's exchange.
        if (++sBars > 1) {
            dilEnded = true;
            stage = Stage::CP;
            measured = 0;
        }
    }
}

void V34Upstream::TakeTraining(Complex symbol)
{
    const V34TrainingConstellation& constellation = dense && stage == Stage::CP ? V34_16_POINTS : V34_4_POINTS;
    const int label = Nearest(constellation, symbol);
    const Complex decided = Point(constellation, label);
    Steer((symbol * std::conj(decided)).imag(), 1);
    errorPower += (std::norm(symbol - decided) - errorPower) / std::min(++measured, MEASURED_SYMBOLS);

    if (++symbols > REFINED_FROM && symbols <= REFINED_AT && stage == Stage::JA)
        examples.Add(baseband.Last(EQUALISER_TAPS), decided);
    if (symbols == REFINED_AT && stage == Stage::JA)
        equaliser = examples.Solve();

    const int bits = (label & ~3) | ((label - quadrant) & 3);
    quadrant = label & 3;
    for (int i = 0; i < constellation.bitsPerSymbol && stage != Stage::DATA; ++i)
        TakeBit(descrambler.Descramble(bits >> i & 1));
}

void V34Upstream::TakeBit(bool bit)
{
    if (stage == Stage::JA && hunter.Take(bit, V90JaLength)) {
        ja = ParseJa(hunter.words);
        stage = Stage::BETWEEN;
    }
    if (stage != Stage::CP)
        return;
    if (hunter.Take(bit, V90CpLength))
        TakeCp(ParseCp(hunter.words, false));
    if (exchange.cp && hunter.Ones() == E_BITS && RateIndex() > 0) {
        V34DecoderInit(decoder, Role::CALLING, mp.Format(symbolRateIndex, RateIndex()), 0, DpNoOp);
        batchFill = 0;
        exchange.ended = true;
        stage = Stage::DATA;
    }
}

void V34Upstream::TakeData(Complex symbol)
{
    const auto part = [](double x) { return Saturate16(int32_t(std::lround(x * V34_SYMBOL_RMS))); };
    batch[batchFill++] = {part(symbol.real()), part(symbol.imag())};
    if (batchFill < Count(batch))
        return;
    batchFill = 0;
    V34Batch decided;
    V34RxDataBlock(decoder, sink, batch, decided, 0);

    double lead = 0;
    for (size_t k = 0; k < batch.size(); ++k)
        lead += double(batch[k].im) * decided[k].re - double(batch[k].re) * decided[k].im;
    Steer(lead / Count(batch) / (V34_SYMBOL_RMS * V34_SYMBOL_RMS), Count(batch));
}

Words V34Upstream::Parameters(int maxBps)
{
    const double snrDb = -10 * std::log10(errorPower) - MARGIN_DB;
    const int possible = V34LookupRateBySnr(int(16 * snrDb), symbolRateIndex, false, 0, false, true, false);
    const int rate = std::min(possible, maxBps / V34_RATE_STEP_BPS);
    mp = {{uint16_t(MpField::ANSWER_TO_CALL_RATE.Placed(rate) | MpField::SHAPING | MpField::NONLINEAR),
           uint16_t(rate > 0 ? V34Mp::RATES.Mask() & ~1 : 0)}};
    return Words(mp.words.begin(), mp.words.begin() + mp.WordCount());
}

int V34Upstream::RateIndex() const
{
    int rate = mp.Get(MpField::ANSWER_TO_CALL_RATE);
    while (rate > 0 && !(exchange.cp->upstreamRates >> rate & 1))
        --rate;
    return rate;
}

} // namespace sim
