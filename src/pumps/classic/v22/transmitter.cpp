#include "pumps/classic/v22/transmitter.h"

#include "base/core.h"
#include "signal/dsp/bits.h"

namespace {

using enum V22Transmitter::Source;

struct Signal {
    V22Transmitter::Source source;
    uint8_t pattern;
    int bitsPerSymbol;
    bool scrambled;
};

constexpr uint8_t ONES = 0xFF;
constexpr uint8_t DOUBLE_DIBITS = 0x33;
constexpr int SAME_RATE = 0;

constexpr Signal SIGNALS[] = {
    {PATTERN, ONES, 2, false},                    // SILENT
    {PATTERN, ONES, 2, false},                    // USB1
    {PATTERN, DOUBLE_DIBITS, 2, false},           // S1
    {PATTERN, ONES, 2, true},                     // SB1_1200
    {PATTERN, ONES, 4, true},                     // SB1_2400
    {HOST, ONES, 2, true},                        // DATA_1200
    {HOST, ONES, 4, true},                        // DATA_2400
    {PATTERN, V22_ALTERNATIONS, 2, true},         // ALTERNATIONS_1200
    {PATTERN, ONES, SAME_RATE, false},            // UNSCRAMBLED_ONES
    {PATTERN, V22_ALTERNATIONS, SAME_RATE, true}, // ALTERNATIONS
    {PATTERN, ONES, SAME_RATE, true},             // SCRAMBLED_ONES
    {HOST, ONES, SAME_RATE, true},                // DATA
    {LOOP_RING, ONES, SAME_RATE, true},           // LOOP_BACK
    {PATTERN, ONES, SAME_RATE, true},             // PAUSE
};

constexpr unsigned LOOP_DELAY_BYTES = 16;
constexpr int POINT_UNIT = 256;
constexpr int PULSE_SHIFT = 11;
constexpr int GUARD_NUDGE = 7;

// V.22 puts the 1800-Hz guard tone 6 dB below the data signal and the 550-Hz one 3 dB below it.
constexpr int GUARD_1800_HZ = 1800, GUARD_550_HZ = 550;
constexpr int16_t GUARD_1800_AMPLITUDE = 4607, GUARD_550_AMPLITUDE = 6507;

/// The Q14 rotation per sample of a guard tone.
consteval Complex16 GuardRotation(int hertz)
{
    using namespace const_math;
    const double angle = 2 * PI * hertz / FRAME_RATE_HZ;
    return {static_cast<int16_t>(Round(Q14_ONE * Cos(angle))), static_cast<int16_t>(Round(Q14_ONE * Sin(angle)))};
}

constexpr Sample PULSE[V22_SYMBOL_SAMPLES][5] = {
    {-242, 10130, 14503, -1098, 106}, {427, 6019, 18842, -2069, 193},   {884, 2423, 22825, -3044, 337},
    {1129, -480, 26139, -3882, 525},  {1191, -2596, 28515, -4416, 738}, {1113, -3909, 29755, -4478, 946},
    {946, -4478, 29755, -3909, 1113}, {738, -4416, 28515, -2596, 1191}, {525, -3882, 26139, -480, 1129},
    {337, -3044, 22825, 2423, 884},   {193, -2069, 18842, 6019, 427},   {106, -1098, 14503, 10130, -242},
};

void V22FetchTxBits(V22Transmitter& tx, Bytes bytes)
{
    DspFill(bytes, tx.pattern);
    if (tx.source == HOST)
        tx.hostSource(bytes);
    else if (tx.source == LOOP_RING)
        for (uint8_t& byte : bytes)
            byte = tx.loopRing.bytes[tx.loopRing.read++ % tx.loopRing.bytes.size()];
    CoreTrace(Trace::TX_OCTETS, bytes);
}

void V22EncodeTx(V22Transmitter& tx, Bytes bytes, Points points)
{
    if (SIGNALS[Raw(tx.state)].scrambled)
        V22Scramble(tx.scrambler, bytes);
    std::array<uint16_t, V22_GROUP_SYMBOLS> symbols;
    DspUnpackBits(bytes, tx.bitsPerSymbol, symbols);
    for (int i = 0; i < V22_GROUP_SYMBOLS; ++i) {
        tx.quadrant = (tx.quadrant + V22_TURNS_OF_DIBIT[symbols[i] & 3]) & 3;
        const Complex16 point = V22_QUADRANT_POINTS[tx.bitsPerSymbol == 4 ? symbols[i] >> 2 : V22_POINT_AT_1200];
        points[i] = QuarterTurns(Wrap16(point.re * POINT_UNIT, point.im * POINT_UNIT), tx.quadrant);
    }
}

void AddGuardTone(V22Transmitter& tx, Samples frame)
{
    Complex16 z = tx.guardPhasor;
    for (Sample& sample : frame) {
        sample = Wrap16(sample + ((tx.guardAmplitude * z.re) >> 14));
        z = ProductQ14(z, tx.guardRotation);
    }
    tx.guardPhasor = z;
    DspStabilisePhasor(tx.guardPhasor, Q14_ONE, GUARD_NUDGE);
}

void V22ShapeAndMix(V22Transmitter& tx, ConstPoints points, Samples frame)
{
    tx.modulator.Modulate(points, PULSE, PULSE_SHIFT, tx.highChannel ? V22_HIGH_CARRIER : V22_LOW_CARRIER, frame);
    if (tx.guardAmplitude)
        AddGuardTone(tx, frame);
    if (tx.muted)
        DspZero(frame);
}

void V22SelectTxPattern(V22Transmitter& tx, V22TxState state)
{
    const Signal& signal = SIGNALS[Raw(state)];
    tx.source = signal.source;
    tx.pattern = signal.pattern;
    if (state == V22TxState::LOOP_BACK) {
        tx.loopRing = {.written = LOOP_DELAY_BYTES};
        DspFill(tx.loopRing.bytes, ONES);
    }
}

void V22SelectTxFraming(V22Transmitter& tx, V22TxState state)
{
    using enum V22TxState;
    if (const int bits = SIGNALS[Raw(state)].bitsPerSymbol; bits != SAME_RATE)
        tx.bitsPerSymbol = bits;
    if (state == SILENT)
        tx.quadrant = 0;
    if (state == SB1_1200 || state == ALTERNATIONS_1200)
        tx.scrambler = {};
}

/// Silence silences the guard tone too.
void V22SetTxGain(V22Transmitter& tx, V22TxState state)
{
    tx.muted = state == V22TxState::SILENT || state == V22TxState::PAUSE;
}

} // namespace

void V22SelectTxCarrier(V22Transmitter& tx, Role role)
{
    tx.highChannel = role == Role::ANSWERING;
    tx.guardPhasor = {Q14_ONE, 0};
}

void V22SetGuard1800(V22Transmitter& tx)
{
    tx.guardRotation = GuardRotation(GUARD_1800_HZ);
    tx.guardAmplitude = GUARD_1800_AMPLITUDE;
}

void V22SetGuard550(V22Transmitter& tx)
{
    tx.guardRotation = GuardRotation(GUARD_550_HZ);
    tx.guardAmplitude = GUARD_550_AMPLITUDE;
}

void V22SetTxState(V22Transmitter& tx, V22TxState state)
{
    tx.state = state;
    V22SelectTxPattern(tx, state);
    V22SelectTxFraming(tx, state);
    V22SetTxGain(tx, state);
}

void V22TransmitGroup(V22Transmitter& tx, Samples frame)
{
    std::array<uint8_t, 2> room;
    const Bytes bytes = Bytes{room}.first(V22_GROUP_SYMBOLS * tx.bitsPerSymbol / 8);
    V22FetchTxBits(tx, bytes);
    std::array<Complex16, V22_GROUP_SYMBOLS> points{};
    if (tx.state != V22TxState::SILENT)
        V22EncodeTx(tx, bytes, points);
    V22ShapeAndMix(tx, points, frame);
}
