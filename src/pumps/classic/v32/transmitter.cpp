#include "pumps/classic/v32/transmitter.h"

#include "pumps/classic/v32/constellations.h"
#include "signal/dsp/filters.h"

namespace {

using enum V32Mode;

constexpr int GAIN_SHIFT = 7;
constexpr int USUAL_GAIN = 0x4924;
constexpr int RAISED_GAIN = 0x676C;

constexpr uint8_t NEXT_TRELLIS_STATE[8][4] = {{0, 2, 3, 1}, {4, 7, 5, 6}, {1, 3, 2, 0}, {7, 4, 6, 5},
                                              {2, 0, 1, 3}, {6, 5, 7, 4}, {3, 1, 0, 2}, {5, 6, 4, 7}};

/// Q15, for each sample of a symbol.
constexpr Sample PULSE[V32_SYMBOL_SAMPLES][V32Transmitter::HISTORY + 1] = {
    {-2478, 18622, -2433, 1018}, {659, 6712, 6712, 659}, {1018, -2433, 18622, -2478}};

constexpr Sample OUTPUT_FILTER[] = {-560,   1032,   -1291, -2214, -1096, -3689, 924,  -4438, 5191, -1732, 15215, 27614,
                                    -27613, -15214, 1733,  -5190, 4439,  -923,  3690, 1097,  2215, 1292,  -1031, 561};

uint16_t EncodeSymbol(V32Transmitter& tx, uint16_t bits)
{
    const int dibit = bits & 3;
    const bool trellis = IsTrellisCoded(tx.mode);
    tx.diffState = trellis ? (tx.diffState + dibit) & 3 : V32_QUADRANT_CODE[dibit][tx.diffState];
    if (tx.mode < BPS_4800)
        return bits;

    const uint16_t symbol = (bits & ~3) | tx.diffState;
    if (!trellis)
        return symbol;
    const int redundant = tx.trellisState & 1;
    tx.trellisState = NEXT_TRELLIS_STATE[tx.trellisState][tx.diffState];
    return static_cast<uint16_t>(symbol << 1 | redundant);
}

void V32EncodeGroup(V32Transmitter& tx, Bytes bytes, Points points)
{
    if (tx.mode >= TWO_POINT_TRAINING)
        tx.scramble(bytes, bytes, tx.scramblerState);
    std::array<uint16_t, V32_GROUP_SYMBOLS> symbols;
    DspUnpackBits(bytes, V32BitsPerSymbol(tx.mode), symbols);
    for (uint16_t& symbol : symbols)
        symbol = EncodeSymbol(tx, symbol);
    DspLookupComplex8(symbols, V32PointTable(tx.mode), points);
    DspScaleShift16(Interleaved(points), tx.halfTurned ? -tx.gain : tx.gain, GAIN_SHIFT, Interleaved(points));
    if (IsWarped(tx.mode))
        V32Warp(points);
}

/// The carrier makes a quarter turn with each sample, so each takes just one part of the baseband signal.
void V32Modulate(ConstPoints symbols, Samples out)
{
    constexpr int CYCLE_SYMBOLS = 4, CYCLE_SAMPLES = CYCLE_SYMBOLS * V32_SYMBOL_SAMPLES;
    for (int cycle = 0; cycle < V32_GROUP_SYMBOLS / CYCLE_SYMBOLS; ++cycle) {
#pragma GCC unroll 12
        for (int n = 0; n < CYCLE_SAMPLES; ++n) {
            const Complex16* symbol = &symbols[cycle * CYCLE_SYMBOLS + n / V32_SYMBOL_SAMPLES];
            int32_t sum = 0;
#pragma GCC unroll 4
            for (int m = 0; m <= V32Transmitter::HISTORY; ++m)
                sum += PULSE[n % V32_SYMBOL_SAMPLES][m] * (n & 1 ? symbol[m].im : symbol[m].re);
            out[cycle * CYCLE_SAMPLES + n] = Wrap16(((n + 1) & 2 ? -sum : sum) >> 15);
        }
    }
}

void V32OutputFilter(const V32EchoRing& ring, Samples out)
{
    DspFirFilter(ring.From(ring.written - Count(out) - Count(OUTPUT_FILTER)), OUTPUT_FILTER, 15, out);
}

} // namespace

void V32ResetTransmitter(V32Transmitter& tx, Role role)
{
    tx.scramble = role == Role::ANSWERING ? DspScrambleGpa : DspScrambleGpc;
    tx.halfTurned = false;
    V32RestartTransmitter(tx);
}

void V32RestartTransmitter(V32Transmitter& tx)
{
    tx.scramblerState = 0;
    tx.diffState = tx.trellisState = 0;
    tx.gain = USUAL_GAIN;
}

void V32SetTxSignal(V32Transmitter& tx, V32Mode mode)
{
    tx.mode = mode;
    if (mode == TONES)
        tx.gain = USUAL_GAIN;
    if (mode == TWO_POINT_TRAINING)
        tx.scramblerState = 0;
    if (mode == TWO_POINT_TRAINING || mode == V17_TRAINING)
        tx.diffState = 0;
}

void V32RaiseTxGain(V32Transmitter& tx)
{
    tx.gain = RAISED_GAIN;
}

void V32TransmitGroup(V32Transmitter& tx, Bytes bytes, Samples out)
{
    DspSlide(tx.symbols, V32_GROUP_SYMBOLS);
    V32EncodeGroup(tx, bytes, Points{tx.symbols}.last(V32_GROUP_SYMBOLS));
    V32Modulate(tx.symbols, out);
    tx.ring.Write(out);
    V32OutputFilter(tx.ring, out);
}
