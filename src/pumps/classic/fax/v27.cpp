#include "pumps/classic/fax/v27.h"

#include <bit>

namespace {

constexpr int LONGEST_REPETITION = 33;

/// Passes a byte through the scrambler or the descrambler, which differ only in which side is the line.
template <bool Scrambling>
uint8_t PassBitByBit(V27Scrambler& state, uint8_t byte)
{
    unsigned line = state.line, result = 0;
    int repeats = state.repeats;
    const auto back = [&](int bits) { return line >> (16 - bits); };
    for (int i = 0; i < 8; ++i) {
        const bool invert = repeats >= LONGEST_REPETITION;
        const unsigned in = byte >> i & 1, out = (in ^ back(6) ^ back(7) ^ invert) & 1;
        const unsigned sent = Scrambling ? out : in;
        const bool fresh = (sent ^ back(8)) & (sent ^ back(9)) & (sent ^ back(12)) & 1;
        repeats = (repeats + 1) * !(invert | fresh);
        line = sent << 15 | line >> 1;
        result |= out << i;
    }
    state = {static_cast<uint16_t>(line), repeats};
    return static_cast<uint8_t>(result);
}

/// The same, a byte at a time where no inversion can fall within it. A bit depends on those six and seven before it
/// on the line, so two passes settle a scrambled byte: the second sees the first six bits that the first made.
template <bool Scrambling>
uint8_t Pass(V27Scrambler& state, uint8_t byte)
{
    if (state.repeats + 8 > LONGEST_REPETITION)
        return PassBitByBit<Scrambling>(state, byte);
    const uint32_t old = state.line;
    uint32_t out = byte;
    for (int pass = 0; pass < (Scrambling ? 2 : 1); ++pass) {
        // The line's bits in time order from bit 0: the sixteen before the byte, then its own.
        const uint32_t line = old | (Scrambling ? out : byte) << 16;
        out = (byte ^ line >> 10 ^ line >> 9) & 0xFF;
    }
    const uint32_t sent = Scrambling ? out : byte, line = old | sent << 16;
    const uint32_t fresh = (sent ^ line >> 8) & (sent ^ line >> 7) & (sent ^ line >> 4) & 0xFF;
    state.repeats = fresh ? 8 - static_cast<int>(std::bit_width(fresh)) : state.repeats + 8;
    state.line = static_cast<uint16_t>(line >> 8);
    return static_cast<uint8_t>(out);
}

} // namespace

void V27Scrambler::Scramble(Bytes bytes)
{
    for (uint8_t& byte : bytes)
        byte = Pass<true>(*this, byte);
}

void V27Scrambler::Descramble(Bytes bytes)
{
    for (uint8_t& byte : bytes)
        byte = Pass<false>(*this, byte);
}

uint8_t V27Scrambler::Conditioning()
{
    uint8_t ones[] = {0xFF, 0xFF, 0xFF};
    Scramble(ones);
    const uint32_t bits = ones[0] | ones[1] << 8 | ones[2] << 16;
    unsigned everyThird = 0;
    for (int i = 0; i < V27_GROUP_SYMBOLS; ++i)
        everyThird |= (bits >> 3 * i & 1) << i;
    return static_cast<uint8_t>(everyThird);
}

bool V27Start(const PumpStartParameters& parameters, ByteSink rxSink, ByteSource txSource, StatusSink eventSink)
{
    V27State& v = V27Pump();
    Zero(v);
    v.tx.hostSource = txSource;
    v.tx.eventSink = v.rx.report.sink = eventSink;
    V27InitTransmitter(v.tx, parameters);
    V27SetTxRate(v.tx, parameters.rateMask);
    V27InitTxShaper(v.tx, parameters.rateMask);
    V27InitRxStates(v.rx, parameters);
    V27InitEqualizer(v.rx);
    V27InitReceiver(v.rx);
    V27SetRate(v.rx, parameters.rateMask);
    v.rx.hostSink = rxSink;
    return true;
}

bool V27HandleMessage(CoreMessage& message)
{
    if (message.type != Message::CLEARDOWN)
        return false;
    V27StopTransmit(V27Pump().tx);
    return true;
}
