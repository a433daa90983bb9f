#include "pumps/classic/fax/v27.h"

namespace {

constexpr int LONGEST_REPETITION = 33;

/// Passes a byte through the scrambler or the descrambler, which differ only in which side is the line.
template <bool Scrambling>
uint8_t Pass(V27Scrambler& state, uint8_t byte)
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
    v.rx.hostSink = rxSink;
    v.tx.eventSink = v.rx.report.sink = eventSink;
    v.tx.bitsPerSymbol = v.rx.bitsPerSymbol = parameters.rateMask & RateBit(4800) ? 3 : 2;
    V27InitTransmitter(v.tx, parameters);
    V27InitReceiver(v.rx, parameters);
    return true;
}

bool V27HandleMessage(CoreMessage& message)
{
    if (message.type != Message::CLEARDOWN)
        return false;
    V27Pump().tx.player.Stop();
    return true;
}
