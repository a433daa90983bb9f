#include "pumps/classic/v32/decoder.h"

#include "pumps/classic/geometry.h"
#include "pumps/classic/v32/constellations.h"
#include "signal/dsp/vector.h"

namespace {

using enum V32Mode;
using Symbols = std::array<uint16_t, V32_GROUP_SYMBOLS>;

/// The gains onto the lattice (Q16) and back (Q8).
struct LatticeScale {
    int in, out;
};

/// From BPS_7200 on.
constexpr LatticeScale LATTICE_SCALES[] = {{0x200, 0x4000}, {0x400, 0x3FFF}, {0x400, 0x1FFF},
                                           {0x800, 0x1FFF}, {0xB50, 0x16A1}, {0x1000, 0x0FFF}};

constexpr uint8_t SYMBOL_OF_QUADRANT[] = {3, 1, 0, 2};

void ReplicateTraining(V32Decoder& decoder, Points points)
{
    constexpr int TABLE_STEP = 28;
    std::array<uint8_t, V32_GROUP_SYMBOLS / 4> bytes;
    DspFill(bytes, 0xFF);
    decoder.replica(bytes, bytes, decoder.replicaState);
    Symbols symbols;
    DspUnpackBits(bytes, 2, symbols);
    DspLookupComplex8(symbols, V32PointTable(decoder.mode), points);
    for (Sample& coordinate : Interleaved(points))
        coordinate = Wrap16(coordinate / TABLE_STEP * GRID);
}

void SliceFourPoints(Points points, Symbols& symbols)
{
    for (int i = 0; i < V32_GROUP_SYMBOLS; ++i) {
        const int quadrant = NearestOfFour(points[i]);
        points[i] = QUADRANT_CENTRES[quadrant];
        symbols[i] = SYMBOL_OF_QUADRANT[quadrant];
    }
}

void SliceSixteenPoints(Points points, Symbols& symbols)
{
    for (int i = 0; i < V32_GROUP_SYMBOLS; ++i) {
        const int x = NearestLevel(points[i].re), y = NearestLevel(points[i].im);
        points[i] = Wrap16(LevelValue(x), LevelValue(y));
        symbols[i] = static_cast<uint16_t>(V32UncodedSymbol(x, y));
    }
}

/// Multiplies by (1 + j turn) gain >> shift.
void TurnAndScale(Points points, int turn, int gain, int shift)
{
    for (Complex16& z : points)
        z = Wrap16(((z.re - turn * z.im) * gain) >> shift, ((z.im + turn * z.re) * gain) >> shift);
}

void DecodeTrellis(V32Decoder& decoder, Points points, Symbols& symbols)
{
    const V32Mode mode = decoder.mode;
    const LatticeScale scale = LATTICE_SCALES[Raw(mode) - Raw(BPS_7200)];
    const int turn = IsTurnedOntoLattice(mode);
    if (IsWarped(mode))
        V32Unwarp(points);
    TurnAndScale(points, -turn, scale.in, 16);

    std::array<Complex16, V32_GROUP_SYMBOLS> previous;
    V32ViterbiDecode(decoder.viterbi, points, previous);
    for (int i = 0; i < V32_GROUP_SYMBOLS; ++i)
        symbols[i] = static_cast<uint16_t>(V32LatticeSymbol(mode, previous[i]));

    TurnAndScale(points, turn, scale.out, 8);
    if (IsWarped(mode))
        V32Warp(points);
}

void DecodeDifferences(V32Decoder& decoder, Symbols& symbols)
{
    const bool trellis = IsTrellisCoded(decoder.mode);
    for (uint16_t& symbol : symbols) {
        const uint8_t dibit = symbol & 3;
        symbol =
            (symbol & ~3) | (trellis ? (dibit - decoder.diffState) & 3 : V32_QUADRANT_CODE[dibit][decoder.diffState]);
        decoder.diffState = dibit;
    }
}

/// Packs the symbols least significant bit first after the bits left over from the last group, leaving out as many
/// symbols as are still to be skipped.
int PackSymbols(V32Decoder& decoder, const Symbols& symbols, int width, Bytes out)
{
    if (decoder.skipSymbols == 0 && decoder.pendingCount == 0)
        return DspPackBits(symbols, width, out);
    int written = 0;
    for (const uint16_t symbol : symbols) {
        if (decoder.skipSymbols > 0) {
            --decoder.skipSymbols;
            continue;
        }
        uint32_t bits = decoder.pendingBits | uint32_t{symbol} << decoder.pendingCount;
        decoder.pendingCount += width;
        for (; decoder.pendingCount >= 8; decoder.pendingCount -= 8, bits >>= 8)
            out[written++] = static_cast<uint8_t>(bits);
        decoder.pendingBits = static_cast<uint16_t>(bits);
    }
    return written;
}

} // namespace

void V32StartDecoder(V32Decoder& decoder, Role role)
{
    decoder.replica = role == Role::ANSWERING ? DspScrambleGpc : DspScrambleGpa;
    decoder.descramble = role == Role::ANSWERING ? DspDescrambleGpc : DspDescrambleGpa;
    V32ResetDecoder(decoder);
}

void V32ResetDecoder(V32Decoder& decoder)
{
    decoder.viterbi.metrics = {};
    decoder.replicaState = decoder.descramblerState = 0;
    decoder.diffState = 0;
    decoder.skipSymbols = decoder.pendingCount = 0;
    decoder.pendingBits = 0;
}

void V32SetDecoderMode(V32Decoder& decoder, V32Mode mode)
{
    decoder.mode = mode;
    if (mode == TWO_POINT_TRAINING)
        decoder.replicaState = 0;
}

Bytes V32Decide(V32Decoder& decoder, Points points, Bytes room)
{
    Symbols symbols;
    switch (decoder.mode) {
    case SILENCE:
    case TONES:
    case V17_TONES: DspZero(points); return {};
    case TWO_POINT_TRAINING:
    case FOUR_POINT_TRAINING:
    case V17_TRAINING: ReplicateTraining(decoder, points); return {};
    case BPS_4800: SliceFourPoints(points, symbols); break;
    case BPS_9600_UNCODED: SliceSixteenPoints(points, symbols); break;
    default: DecodeTrellis(decoder, points, symbols); break;
    }
    DecodeDifferences(decoder, symbols);
    const Bytes bytes = room.first(PackSymbols(decoder, symbols, V32BitsPerSymbol(decoder.mode), room));
    decoder.descramble(bytes, bytes, decoder.descramblerState);
    return bytes;
}
