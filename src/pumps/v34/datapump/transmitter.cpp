// The V.34 transmitter's signal chain.
#include "pumps/v34/datapump/transmitter.h"

#include "base/core.h"
#include "pumps/v34/datapump/transmit_filters.h"
#include "signal/dsp/filters.h"
#include "signal/dsp/oscillators.h"
#include "signal/dsp/scalar.h"
#include "signal/dsp/vector.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr int PULSE_SYMBOLS = V34Transmitter::PULSE_SYMBOLS;
constexpr int PRE_EMPHASIS_TAPS = V34Transmitter::PRE_EMPHASIS_TAPS;
/// The filter bytes are scaled for this amplitude ratio, in 1/16 dB of power.
constexpr int PRE_EMPHASIS_GAIN = 24;

struct Carrier {
    uint8_t turns; ///< the carrier lies turns / period of the symbol rate below 2000 Hz
    uint8_t period;
    uint8_t preEmphasisTable;
};

struct RateSettings {
    ConstSamples pulse;
    int rowsPerSample; ///< the pulse's rows span one symbol
    Carrier carriers[2];
};

constexpr RateSettings RATE_SETTINGS[V34_SYMBOL_RATES] = {
    {V34_PULSE_2400, 3, {{1, 6, 0}, {1, 12, 1}}},  {V34_PULSE_2743, 12, {{31, 240, 2}, {1, 16, 3}}},
    {V34_PULSE_2800, 7, {{4, 35, 2}, {1, 21, 3}}}, {V34_PULSE_3000, 3, {{1, 15, 4}, {0, 1, 5}}},
    {V34_PULSE_3200, 2, {{3, 56, 6}, {1, 40, 7}}}, {V34_PULSE_3429, 3, {{1, 84, 8}, {1, 84, 8}}},
};

void V34LoadSymbolRateSettings(V34Transmitter& tx, const RateSettings& settings)
{
    tx.interpolationTable = settings.pulse;
    tx.interpolationPosition = 0;
    tx.interpolationStep = settings.rowsPerSample * PULSE_SYMBOLS;
}

void GenerateSymbols(V34Transmitter& tx)
{
    tx.txTick(V34_BATCH_SYMBOLS);
    std::array<Complex16, V34_BATCH_SYMBOLS> symbols;
    if (tx.dataMode)
        V34TxDataBlock(tx.encoder, tx.bits, symbols);
    else
        V34TxMapTrainingSymbols(tx.mapper, tx.bits, symbols);
    CoreTrace(Trace::TX_SYMBOLS, symbols);

    DspComplexMulQ14(symbols, std::span{tx.carrierPhasors}.subspan(tx.phasorIndex), symbols);
    tx.phasorIndex = (tx.phasorIndex + V34_BATCH_SYMBOLS) % tx.phasorPeriod;
    for (const Complex16 symbol : symbols) {
        tx.symbolParts[0][tx.symbolFill] = symbol.re;
        tx.symbolParts[1][tx.symbolFill++] = symbol.im;
    }
}

#if defined(__SSE2__)
/// The sums of the lanes of a, b, c and d, in that order.
__m128i SumAcross(__m128i a, __m128i b, __m128i c, __m128i d)
{
    const __m128i ab = _mm_add_epi32(_mm_unpacklo_epi32(a, b), _mm_unpackhi_epi32(a, b));
    const __m128i cd = _mm_add_epi32(_mm_unpacklo_epi32(c, d), _mm_unpackhi_epi32(c, d));
    return _mm_add_epi32(_mm_unpacklo_epi64(ab, cd), _mm_unpackhi_epi64(ab, cd));
}
#endif

/// On a carrier of a quarter of the sample rate the samples are re, -im, -re and im in turn, so each needs only one
/// part interpolated. Returns the symbols used up.
int V34InterpolatingModulator(V34Transmitter& tx, Samples out)
{
    // Held here, as any sample written could otherwise be taken for one of them.
    const Sample* const table = tx.interpolationTable.data();
    const int rows = Count(tx.interpolationTable), step = tx.interpolationStep;
    const Sample* const symbolParts[2] = {tx.symbolParts[0].data(), tx.symbolParts[1].data()};
    const bool running = tx.modulatorRunning;
    unsigned quarter = tx.quarterTurns;
    int position = tx.interpolationPosition;
    int used = 0;
    // The parts that the sample of a quarter weighs, and the row of the pulse that weighs them.
    const auto weights = [&](unsigned turn) {
        const std::pair parts{symbolParts[turn & 1] + used, table + position};
        position += step;
        if (position >= rows) {
            position -= rows;
            ++used;
        }
        return parts;
    };
    const auto turned = [&](unsigned turn, int32_t sum) {
        return running ? Wrap16(RoundShift((turn + 1) & 2 ? -sum : sum, 15)) : Sample{};
    };

    size_t i = 0;
#if defined(__SSE2__)
    // Four samples at a time, each a multiply-add pair of vectors, their sums added across in one transpose.
    static_assert(PULSE_SYMBOLS == 16);
    const auto products = [&](unsigned turn) {
        const auto load = [](const Sample* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
        const auto [parts, taps] = weights(turn);
        return _mm_add_epi32(_mm_madd_epi16(load(parts), load(taps)), _mm_madd_epi16(load(parts + 8), load(taps + 8)));
    };
    for (; i + 4 <= out.size(); i += 4, quarter += 4) {
        const __m128i first = products(quarter), second = products(quarter + 1), third = products(quarter + 2);
        alignas(16) std::array<int32_t, 4> sums;
        _mm_store_si128(reinterpret_cast<__m128i*>(sums.data()),
                        SumAcross(first, second, third, products(quarter + 3)));
        for (unsigned j = 0; j < sums.size(); ++j)
            out[i + j] = turned(quarter + j, sums[j]);
    }
#endif
    for (; i < out.size(); ++i, ++quarter) {
        const auto [parts, taps] = weights(quarter);
        int32_t sum = 0;
        for (int k = 0; k < PULSE_SYMBOLS; ++k)
            sum += parts[k] * taps[k];
        out[i] = turned(quarter, sum);
    }
    tx.quarterTurns = quarter;
    tx.interpolationPosition = position;
    return used;
}

} // namespace

void V34TxSetSymbolRate(V34Transmitter& tx, int symbolRateIndex, bool highCarrier, V34TxTickHandler tick)
{
    const RateSettings& settings = RATE_SETTINGS[symbolRateIndex];
    V34LoadSymbolRateSettings(tx, settings);
    tx.txTick = tick;
    tx.modulatorRunning = true;
    tx.quarterTurns = 0;
    tx.symbolFill = PULSE_SYMBOLS;
    for (auto& parts : tx.symbolParts)
        DspZero(parts);

    const Carrier& carrier = settings.carriers[highCarrier];
    tx.phasorIndex = 0;
    tx.phasorPeriod = carrier.period;
    const Samples phasors = Interleaved(tx.carrierPhasors);
    DspPhasorRamp(0, -PhaseStep(carrier.turns, carrier.period), tx.carrierPhasors);
    DspScaleShift16(phasors, Q14_ONE / PHASOR_AMPLITUDE, 0, phasors);
}

void V34TxSetPreemphasis(V34Transmitter& tx, int symbolRateIndex, bool highCarrier, int filterIndex, int powerAdjust)
{
    const auto& half = V34_PRE_EMPHASIS[RATE_SETTINGS[symbolRateIndex].carriers[highCarrier].preEmphasisTable]
                                       [std::clamp(filterIndex, 0, V34_PRE_EMPHASIS_FILTERS - 1)];
    const auto gain = static_cast<int32_t>(DspDbToPower((powerAdjust >> 1) + PRE_EMPHASIS_GAIN));
    for (int k = 0; k < Count(half); ++k) {
        tx.preemphasisTaps[k] = Wrap16(half[k] * gain >> 5);
        tx.preemphasisTaps[PRE_EMPHASIS_TAPS - 1 - k] = Wrap16(-tx.preemphasisTaps[k]);
    }
    tx.outputEnabled = true;
    DspZero(tx.lineHistory);
}

ConstSamples V34TxRenderBlock(V34Transmitter& tx, int count)
{
    while (tx.symbolFill < V34Transmitter::MIN_BUFFERED_SYMBOLS)
        GenerateSymbols(tx);

    const Samples line = std::span{tx.lineHistory}.subspan(PRE_EMPHASIS_TAPS, count);
    const int used = V34InterpolatingModulator(tx, line);
    CoreTrace(Trace::TX_SAMPLES, line);
    for (auto& parts : tx.symbolParts)
        DspSlide(parts, used);
    tx.symbolFill -= used;
    return line;
}

void V34TxApplyPreemphasis(V34Transmitter& tx, Samples out)
{
    std::array<int32_t, BLOCK_SAMPLES> sums{};
    if (tx.outputEnabled)
        DspFirAccumulate32(tx.lineHistory, tx.preemphasisTaps, 14, std::span{sums}.first(out.size()));
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = Saturate16(sums[i]);
    DspSlide(tx.lineHistory, out.size());
}
