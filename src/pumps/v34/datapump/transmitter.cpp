// The V.34 transmitter's signal chain.
#include "pumps/v34/datapump/transmitter.h"

#include "base/core.h"
#include "pumps/v34/datapump/transmit_filters.h"
#include "signal/dsp/filters.h"
#include "signal/dsp/oscillators.h"
#include "signal/dsp/scalar.h"
#include "signal/dsp/vector.h"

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
    for (int i = 0; i < V34_BATCH_SYMBOLS; ++i) {
        tx.symbolParts[0][tx.symbolFill + i] = symbols[i].re;
        tx.symbolParts[1][tx.symbolFill + i] = symbols[i].im;
    }
    tx.symbolFill += V34_BATCH_SYMBOLS;
}

/// On a carrier of a quarter of the sample rate the samples are re, -im, -re and im in turn, so each needs only one
/// part interpolated. Returns the symbols used up.
int V34InterpolatingModulator(V34Transmitter& tx, Samples out)
{
    // In locals, where each sample stored could otherwise alias them.
    int used = 0;
    int position = tx.interpolationPosition;
    unsigned quarter = tx.quarterTurns;
    const bool running = tx.modulatorRunning;
    for (Sample& sample : out) {
        const Sample* parts = &tx.symbolParts[quarter & 1][used];
        const Sample* taps = &tx.interpolationTable[position];
        int32_t sum = 0;
        for (int k = 0; k < PULSE_SYMBOLS; ++k)
            sum += parts[k] * taps[k];
        sample = running ? Wrap16(RoundShift((quarter + 1) & 2 ? -sum : sum, 15)) : Sample{};
        ++quarter;

        position += tx.interpolationStep;
        if (position >= Count(tx.interpolationTable)) {
            position -= Count(tx.interpolationTable);
            ++used;
        }
    }
    tx.interpolationPosition = position;
    tx.quarterTurns = quarter;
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
