// V.27ter as it is sent.
#include "base/core.h"
#include "pumps/classic/fax/phase_code.h"
#include "pumps/classic/fax/v27.h"
#include "signal/dsp/bits.h"

namespace {

using enum V27Signal;
using Transmission = std::array<Segment<V27Signal>, 8>;

constexpr Transmission TransmissionAt(int baud)
{
    return {{{SILENCE, baud / 50},
             {CARRIER, baud / 5},
             {SILENCE, baud / 50},
             {REVERSALS, 48},
             {MARKER, V27_GROUP_SYMBOLS},
             {CONDITIONING, V27_CONDITIONING_SYMBOLS},
             {ONES, V27_ONES_SYMBOLS},
             {DATA, UNTIL_STOPPED, Status::TX_DATA_MODE}}};
}

constexpr Transmission AT_4800 = TransmissionAt(1600), AT_2400 = TransmissionAt(1200);
constexpr int PROTECTION_SEGMENTS = 3;
constexpr Segment<V27Signal> ENDING[] = {
    {ONES, 16, Status::CLEARDOWN_INITIATED}, {REVERSALS, 32}, {REVERSALS, UNTIL_STOPPED, Status::CLEARDOWN}};

/// Reversals but for the seventh symbol, with which the conditioning pattern starts.
constexpr uint8_t MARKER_REVERSALS = 0xBF;

constexpr Complex16 POINTS[] = {{79, 0}, {56, 56}, {0, 79}, {-56, 56}, {-79, 0}, {-56, -56}, {0, -79}, {56, -56}};

constexpr int PULSE_PHASES = 18;
constexpr int PULSE_SHIFT = 7;
constexpr Sample PULSE[PULSE_PHASES][V27Transmitter::PULSE_SYMBOLS] = {
    {-271, -369, -1331, 20762, -1494, -390, -275, 245},
    {-235, -307, -1049, 20290, -1487, -363, -247, 664},
    {-170, -214, -701, 19370, -1261, -286, -191, 253},
    {-81, -102, -336, 18047, -775, -164, -113, 512},
    {23, 14, 4, 16384, 0, -7, -21, 492},
    {137, 121, 291, 14462, 1074, 168, 73, 557},
    {250, 208, 500, 12368, 2449, 344, 161, 558},
    {354, 265, 622, 10196, 4098, 499, 232, 549},
    {442, 289, 655, 8039, 5981, 609, 277, 507},
    {507, 277, 609, 5981, 8039, 655, 289, 442},
    {549, 232, 499, 4098, 10196, 622, 265, 354},
    {558, 161, 344, 2449, 12368, 500, 208, 250},
    {557, 73, 168, 1074, 14462, 291, 121, 137},
    {492, -21, -7, 0, 16384, 4, 14, 23},
    {512, -113, -164, -775, 18047, -336, -102, -81},
    {253, -191, -286, -1261, 19370, -701, -214, -170},
    {664, -247, -363, -1487, 20290, -1049, -307, -235},
    {245, -275, -390, -1494, 20762, -1331, -369, -271},
};

void Append(V27Transmitter& tx, Complex16 point)
{
    tx.re[tx.fill] = point.re;
    tx.im[tx.fill++] = point.im;
}

void SendReversals(V27Transmitter& tx, uint8_t reversals)
{
    for (int i = 0; i < V27_GROUP_SYMBOLS; ++i) {
        tx.phase ^= (reversals >> i & 1) << 2;
        Append(tx, POINTS[tx.phase]);
    }
}

void SendBits(V27Transmitter& tx, bool fromHost)
{
    uint8_t room[] = {0xFF, 0xFF, 0xFF};
    const Bytes bytes = Bytes{room}.first(tx.bitsPerSymbol);
    if (fromHost)
        tx.hostSource(bytes);
    CoreTrace(Trace::TX_OCTETS, bytes);
    tx.scrambler.Scramble(bytes);
    std::array<uint16_t, V27_GROUP_SYMBOLS> symbols;
    DspUnpackBits(bytes, tx.bitsPerSymbol, symbols);
    for (const uint16_t symbol : symbols) {
        tx.phase = NextPhase(tx.phase, symbol, tx.bitsPerSymbol);
        Append(tx, POINTS[tx.phase]);
    }
}

void V27EncodeSymbols(V27Transmitter& tx)
{
    switch (tx.player.segment->signal) {
    case SILENCE:
        for (int i = 0; i < V27_GROUP_SYMBOLS; ++i)
            Append(tx, {});
        break;
    case CARRIER: SendReversals(tx, 0); break;
    case REVERSALS: SendReversals(tx, 0xFF); break;
    case MARKER: SendReversals(tx, MARKER_REVERSALS); break;
    case CONDITIONING: SendReversals(tx, tx.scrambler.Conditioning()); break;
    case ONES: SendBits(tx, false); break;
    case DATA: SendBits(tx, true); break;
    }
}

/// The carrier makes a quarter turn with each sample, so each takes just one part of the baseband signal: cos takes
/// 1, 0, -1, 0 and sin 0, 1, 0, -1, so the parts go re, im, re, im with the signs +, -, -, +.
void V27ShapeTransmit(V27Transmitter& tx, Samples frame)
{
    const int step = tx.shaperStep;
    int row = tx.shaperPhase, used = 0;
    for (int n = 0; n < BLOCK_SAMPLES; ++n) {
        const Sample* part = &(n & 1 ? tx.im : tx.re)[used];
        const Sample* pulse = PULSE[row];
        int32_t sum = 0;
        for (int m = 0; m < V27Transmitter::PULSE_SYMBOLS; ++m)
            sum += pulse[m] * part[m];
        frame[n] = Wrap16((n + 1) & 2 ? -sum >> PULSE_SHIFT : sum >> PULSE_SHIFT);
        row += step;
        if (row >= PULSE_PHASES) {
            row -= PULSE_PHASES;
            ++used;
        }
    }
    tx.shaperPhase = row;
    DspSlide(tx.re, used);
    DspSlide(tx.im, used);
    tx.fill -= used;
}

/// Counts the group just made, which moves the transmission on to the next segment when its time has come.
void V27CountTxBits(V27Transmitter& tx)
{
    tx.player.Count(V27_GROUP_SYMBOLS, tx.eventSink);
}

} // namespace

void V27InitTransmitter(V27Transmitter& tx, const PumpStartParameters& parameters)
{
    const bool protection = parameters.modeOptions & ModeOption::ECHO_PROTECTION_TONE;
    tx.player.segment = &(V27At4800(parameters.rateMask) ? AT_4800 : AT_2400)[protection ? 0 : PROTECTION_SEGMENTS];
    // A stop during the training sends scrambled ones from here too.
    tx.scrambler = V27Scrambler::AtConditioning();
}

void V27SetTxRate(V27Transmitter& tx, RateMask rate)
{
    tx.bitsPerSymbol = V27At4800(rate) ? 3 : 2;
}

void V27InitTxShaper(V27Transmitter& tx, RateMask rate)
{
    tx.fill = V27Transmitter::PULSE_SYMBOLS;
    tx.shaperPhase = 0;
    // Eighteen pulse phases to the symbol, which lasts four and a half samples at 1600 baud and six at 1200.
    tx.shaperStep = V27At4800(rate) ? 4 : 3;
}

void V27TransmitBlock(Samples block)
{
    FillWithFrames(block, [&tx = V27Pump().tx](Samples frame) {
        while (tx.fill + V27_GROUP_SYMBOLS <= Count(tx.re)) {
            V27EncodeSymbols(tx);
            V27CountTxBits(tx);
        }
        V27ShapeTransmit(tx, frame);
    });
}

void V27StopTransmit(V27Transmitter& tx)
{
    tx.player.Stop(ENDING);
}
