// The start of a V.29 pump, and V.29 as it is sent.
#include "base/core.h"
#include "pumps/classic/fax/phase_code.h"
#include "pumps/classic/fax/v29.h"
#include "signal/dsp/bits.h"

namespace {

using enum V29Signal;

constexpr Segment<V29Signal> TRANSMISSION[] = {{CARRIER, 480},           {SILENCE, 48},
                                               {ALTERNATIONS, 128},      {CONDITIONING, V29_CONDITIONING_SYMBOLS},
                                               {ONES, V29_ONES_SYMBOLS}, {DATA, UNTIL_STOPPED, Status::TX_DATA_MODE}};
constexpr Segment<V29Signal> ENDING[] = {
    {ONES, 16, Status::CLEARDOWN_INITIATED}, {SILENCE, 32}, {SILENCE, UNTIL_STOPPED, Status::CLEARDOWN}};

constexpr int PULSE_SHIFT = 6;
constexpr Sample PULSE[V29_SYMBOL_SAMPLES][8] = {{-710, 1114, -2101, 11294, 1095, 24, -260, -7},
                                                 {-525, 711, -1836, 6778, 6778, -1836, 711, -525},
                                                 {-7, -260, 24, 1095, 11294, -2101, 1114, -710}};

using Indices = std::array<uint16_t, V29_GROUP_SYMBOLS>;

/// Gives every rate about the same power.
int PointUnit(int bitsPerSymbol)
{
    return bitsPerSymbol == 4 ? 16 : bitsPerSymbol == 3 ? 25 : 20;
}

/// The group's bytes: the host's in the data, and ones before.
Bytes V29FetchTxBits(V29Transmitter& tx, std::span<uint8_t, 8> room)
{
    const Bytes bytes = Bytes{room}.first(tx.bitsPerSymbol * V29_GROUP_SYMBOLS / 8);
    DspFill(bytes, 0xFF);
    if (tx.player.segment->signal == DATA)
        tx.hostSource(bytes);
    CoreTrace(Trace::TX_OCTETS, bytes);
    return bytes;
}

void EncodeBits(V29Transmitter& tx, Indices& indices)
{
    const int bits = tx.bitsPerSymbol;
    std::array<uint8_t, 8> room;
    const Bytes bytes = V29FetchTxBits(tx, room);
    DspScrambleGpc(bytes, bytes, tx.scramblerState);
    DspUnpackBits(bytes, bits, indices);

    // At 9600 bit/s the first bit chooses the amplitude.
    const int amplitudeBits = bits == 4;
    for (uint16_t& symbol : indices) {
        tx.phase = NextPhase(tx.phase, symbol >> amplitudeBits, bits - amplitudeBits);
        symbol = static_cast<uint16_t>(tx.phase + (symbol & amplitudeBits) * V29_OUTER);
    }
}

void V29EncodeSymbols(V29Transmitter& tx, Points points)
{
    const V29Signal signal = tx.player.segment->signal;
    Indices indices{};
    if (signal == ONES || signal == DATA)
        EncodeBits(tx, indices);
    const int unit = signal == SILENCE ? 0 : PointUnit(tx.bitsPerSymbol);
    for (int i = 0; i < V29_GROUP_SYMBOLS; ++i) {
        int index = indices[i];
        if (signal == ALTERNATIONS)
            index = i % 2 ? V29PointB(tx.bitsPerSymbol) : V29_POINT_A;
        else if (signal == CONDITIONING)
            index = tx.conditioning.NextPoint(tx.bitsPerSymbol);
        points[i] = V29Point(index, unit);
    }
}

/// Three samples a symbol through the pulse, on the 1700-Hz carrier.
void V29ShapeTransmit(V29Transmitter& tx, ConstPoints points, Samples frame)
{
    tx.modulator.Modulate(points, PULSE, PULSE_SHIFT, V29_CARRIER, frame);
}

/// Counts the group just sent and moves the transmission on; the scrambled ones start the scrambler and the phase
/// afresh.
void V29CountTxBits(V29Transmitter& tx)
{
    if (tx.player.Count(V29_GROUP_SYMBOLS, tx.eventSink) && tx.player.segment->signal == ONES)
        tx.scramblerState = tx.phase = 0;
}

void V29InitTransmitter(V29Transmitter& tx, const PumpStartParameters& parameters)
{
    tx.bitsPerSymbol = V29BitsPerSymbol(parameters.rateMask);
    tx.player.segment = &TRANSMISSION[parameters.modeOptions & ModeOption::ECHO_PROTECTION_TONE ? 0 : 1];
    tx.conditioning = {V29Conditioning::START};
}

} // namespace

bool V29Start(const PumpStartParameters& parameters, ByteSink rxSink, ByteSource txSource, StatusSink eventSink)
{
    V29State& v = V29Pump();
    Zero(v);
    v.tx.hostSource = txSource;
    v.rx.hostSink = rxSink;
    v.tx.eventSink = v.rx.report.sink = eventSink;
    V29InitTransmitter(v.tx, parameters);
    V29InitReceiver(v.rx, parameters);
    return true;
}

void V29TransmitBlock(Samples block)
{
    FillWithFrames(block, [&tx = V29Pump().tx](Samples frame) {
        std::array<Complex16, V29_GROUP_SYMBOLS> points;
        V29EncodeSymbols(tx, points);
        V29ShapeTransmit(tx, points, frame);
        V29CountTxBits(tx);
    });
}

bool V29HandleMessage(CoreMessage& message)
{
    if (message.type != Message::CLEARDOWN)
        return false;
    V29Pump().tx.player.Stop(ENDING);
    return true;
}
