// The data-mode decoder (V.34 clause 9, in reverse).
#include "pumps/v34/receive/decoder.h"

#include "base/core.h"
#include "signal/dsp/vector.h"

#include <bit>
#include <cstring>

namespace {

using Slot = V34Decoder::Slot;
using FramePoints = std::array<Complex16, MAPPING_FRAME_SYMBOLS>;

constexpr int FRAMES_PER_BATCH = V34_BATCH_SYMBOLS / MAPPING_FRAME_SYMBOLS;
constexpr int MAX_FRAME_BYTES = 11;
constexpr int METRIC_LEAK = 6;
/// The average metric for each unit of `powerScale`. The stronger codes stand more.
constexpr uint32_t METRIC_UNIT = 256 * 128, METRIC_UNIT_32 = 274 * 128, METRIC_UNIT_64 = 287 * 128;
/// Error levels of 11.5 and 17.5 dB below the signal.
constexpr uint32_t FOUR_POINT_WORSE = 76317696, FOUR_POINT_BETTER = FOUR_POINT_WORSE / 4;

Slot& SlotAt(V34Decoder& decoder, int age)
{
    return decoder.slots[(decoder.oldestSlot + age) % V34Decoder::FRAME_SLOTS];
}

/// 1 + h1 z^-1 + h2 z^-2 + h3 z^-3, which puts precoded points back on the lattice and whitens the noise.
void FilterPrecoded(V34Decoder& decoder, Points points)
{
    auto& past = decoder.filterHistory;
    const V34Precoding& h = decoder.frame.precoding;
    for (Complex16& point : points) {
        Complex32 sum{};
        for (size_t k = 0; k < h.size(); ++k) {
            sum.re += h[k].re * past[k].re - h[k].im * past[k].im;
            sum.im += h[k].re * past[k].im + h[k].im * past[k].re;
        }
        past = {point, past[0], past[1]};
        point = Wrap16(point.re + RoundShift(sum.re, 14), point.im + RoundShift(sum.im, 14));
    }
}

void TakeFrame(V34Decoder& decoder, Points points)
{
    V34FrameParameters& frame = decoder.frame;
    if (frame.nonlinear) {
        V34ScaleParts(points, frame.decoderGain2, 14, true);
        V34NonlinearDecode(points);
    }
    V34ScaleParts(points, frame.decoderGain1, 14, true);
    if (frame.precoderOn)
        FilterPrecoded(decoder, points);

    Slot& slot = SlotAt(decoder, decoder.slotsFilled++);
    slot.tracedFrom.fill(V34Decoder::UNTRACED);
    slot.position = decoder.position;
    slot.rateIndex = frame.rateIndex;
    const unsigned syncBits = V34SuperframeSyncBits(frame, decoder.position);
    for (int j = 0; j < MAPPING_FRAME_PAIRS; ++j) {
        slot.steps[j].received = {points[2 * j], points[2 * j + 1]};
        slot.steps[j].inverted = syncBits >> j & 1;
        decoder.trellis->addCompareSelect(decoder.pathMetrics, slot.steps[j]);
    }
    V34ScaleParts(points, frame.outputGain, 9, true);

    decoder.position = V34NextPosition(frame, decoder.position);
    if (decoder.position == 0 && decoder.newRateIndex != 0) {
        frame.rateIndex = decoder.newRateIndex;
        decoder.newRateIndex = 0;
        V34ComputeFrameParameters(frame);
        decoder.metricAverage = frame.powerScale * METRIC_UNIT;
        decoder.eventHandler({V34EventType::RATE_SWITCHED});
    }
}

/// Follows the best path back through every slot. Returns the metric that it gained.
/// Where the path meets the one traced a batch ago, the decisions from there back are those already made.
uint32_t TraceBack(V34Decoder& decoder)
{
    const std::span metrics = std::span{decoder.pathMetrics}.first(decoder.trellis->states);
    // The first of the least, kept in registers: an iterator to it would be read back from memory at every step.
    int state = 0;
    uint32_t least = metrics[0];
    for (int s = 1; s < Count(metrics); ++s) {
        state = metrics[s] < least ? s : state;
        least = std::min(least, metrics[s]);
    }
    for (uint32_t& metric : metrics)
        metric -= least;

    for (int age = decoder.slotsFilled - 1; age >= 0; --age) {
        Slot& slot = SlotAt(decoder, age);
        for (int j = MAPPING_FRAME_PAIRS - 1; j >= 0; --j) {
            if (slot.tracedFrom[j] == state)
                return least;
            slot.tracedFrom[j] = static_cast<uint8_t>(state);
            state = decoder.trellis->traceBack(slot.steps[j], state, std::span{slot.decided}.subspan(2 * j, 2));
        }
    }
    return least;
}

void JudgeLine(V34Decoder& decoder, uint32_t gained, uint32_t errorLevel)
{
    const V34FrameParameters& frame = decoder.frame;
    const uint32_t unit = frame.trellisStates == 64   ? METRIC_UNIT_64
                          : frame.trellisStates == 32 ? METRIC_UNIT_32
                                                      : METRIC_UNIT;
    const auto nominal = static_cast<uint64_t>(frame.powerScale);
    const uint64_t high = (nominal + nominal / 2) * unit, low = (nominal / 4 + nominal / 8) * unit;
    decoder.metricAverage += gained - (decoder.metricAverage >> METRIC_LEAK);
    CoreTraceValues(Trace::DECODER_METRIC, decoder.metricAverage, high, low);

    const bool fourPoints = frame.rings == 1;
    decoder.lineWorse = fourPoints ? errorLevel > FOUR_POINT_WORSE : decoder.metricAverage > high;
    if (decoder.lineWorse)
        decoder.eventHandler({V34EventType::LINE_WORSE});
    else if (fourPoints ? errorLevel < FOUR_POINT_BETTER : decoder.metricAverage < low)
        decoder.eventHandler({V34EventType::LINE_BETTER});
}

/// Runs the transmitter's precoder on decided points, to find the points that it was given and those that it sent.
void V34PrecoderInverse(V34Precoder& precoder, const V34FrameParameters& frame, const FramePoints& decided,
                        FramePoints& mapped, Points sent)
{
    for (size_t i = 0; i < decided.size(); ++i) {
        if (!frame.precoderOn) {
            sent[i] = mapped[i] = decided[i];
            continue;
        }
        const Complex16 offset = precoder.Offset(frame.precoderStep);
        mapped[i] = Wrap16(decided[i].re - offset.re, decided[i].im - offset.im);
        sent[i] = precoder.Advance(frame.precoding, decided[i]);
    }
}

void TakeAuxBit(V34Decoder& decoder, V34BitSink& sink, uint32_t bit)
{
    decoder.auxBits = static_cast<uint8_t>(decoder.auxBits >> 1 | bit << 7);
    if (++decoder.auxBitCount == 8) {
        decoder.auxBitCount = 0;
        V34RxDeliverAuxBits(sink, decoder.auxBits);
    }
}

void DeliverBytes(V34Decoder& decoder, V34BitSink& sink, Bytes bytes)
{
    decoder.descrambler(bytes, bytes, decoder.descramblerState);
    const int dropped = std::min(decoder.leadingBytes, Count(bytes));
    decoder.leadingBytes -= dropped;
    if (dropped > 0)
        CoreTrace(Trace::RX_OCTETS, bytes.first(dropped));
    if (dropped < Count(bytes))
        V34RxDeliverBits(sink, bytes.subspan(dropped));
}

void V34DecodeFrame(V34Decoder& decoder, V34BitSink& sink, const FramePoints& mapped, int position)
{
    const V34FrameParameters& frame = decoder.finalFrame;
    std::array<int, MAPPING_FRAME_SYMBOLS> quarters, labels;
    V34Rings rings;
    for (size_t i = 0; i < mapped.size(); ++i) {
        quarters[i] = V34Subset2D(mapped[i]) & 3;
        labels[i] = V34Slice2D(V34Rotate(mapped[i], -quarters[i]));
        const int ring = labels[i] >> frame.uncodedBits;
        rings[i] = static_cast<uint8_t>(ring < frame.rings ? ring : 0);
    }

    // Room for the whole accumulator past the last byte.
    std::array<uint8_t, MAX_FRAME_BYTES + sizeof(uint64_t)> bytes;
    size_t count = 0;
    // In locals while the frame is taken apart, where each byte stored could otherwise alias them. Fewer than eight
    // bits wait in the accumulator between fields, and a field has at most 32.
    uint64_t accumulator = decoder.bitAccumulator;
    int bitCount = decoder.bitCount;
    static_assert(std::endian::native == std::endian::little);
    const auto put = [&](uint32_t field, int width) {
        // All of the accumulator is stored and the whole bytes in it counted, where a loop over them would take a
        // branch that the fields' widths leave to chance.
        accumulator |= uint64_t{field & (Bit(width) - 1)} << bitCount;
        bitCount += width;
        std::memcpy(&bytes[count], &accumulator, sizeof accumulator);
        const int whole = bitCount >> 3;
        count += static_cast<size_t>(whole);
        accumulator >>= 8 * whole;
        bitCount &= 7;
    };

    const V34FrameLayout layout = V34LayoutAt(frame, position);
    put(V34ShellDemap(frame.rings, rings), layout.shellBits);
    for (int j = 0; j < MAPPING_FRAME_PAIRS; ++j) {
        const int first = quarters[2 * j], second = quarters[2 * j + 1];
        const uint32_t iBits = ((second - first) >> 1 & 1) | ((first - decoder.quadrant) & 3) << 1;
        decoder.quadrant = first;
        const bool auxBit = j == 0 && layout.auxBit;
        if (auxBit)
            TakeAuxBit(decoder, sink, iBits & 1);
        put(iBits >> auxBit, layout.iBits[j] - auxBit);
        put(labels[2 * j], frame.uncodedBits);
        put(labels[2 * j + 1], frame.uncodedBits);
    }
    decoder.bitAccumulator = accumulator;
    decoder.bitCount = bitCount;
    DeliverBytes(decoder, sink, std::span{bytes}.first(count));
}

void ReleaseOldestFrame(V34Decoder& decoder, V34BitSink& sink)
{
    const Slot& slot = SlotAt(decoder, 0);
    if (slot.rateIndex != decoder.finalFrame.rateIndex)
        decoder.finalFrame = decoder.frame;
    FramePoints mapped, sent;
    V34PrecoderInverse(decoder.precoder, decoder.finalFrame, slot.decided, mapped, sent);
    V34DecodeFrame(decoder, sink, mapped, slot.position);
    decoder.oldestSlot = (decoder.oldestSlot + 1) % V34Decoder::FRAME_SLOTS;
    --decoder.slotsFilled;
}

/// What the transmitter sent in the newest batch, if the best path is right.
void RebuildSentPoints(V34Decoder& decoder, V34Batch& decisions)
{
    V34Precoder precoder = decoder.precoder;
    const int newest = decoder.slotsFilled - FRAMES_PER_BATCH;
    const auto frameOf = [&](int age) -> const V34FrameParameters& {
        return SlotAt(decoder, age).rateIndex == decoder.frame.rateIndex ? decoder.frame : decoder.finalFrame;
    };
    for (int age = decoder.frame.precoderOn ? 0 : newest; age < decoder.slotsFilled; ++age) {
        const Points sent =
            std::span{decisions}.subspan(std::max(age - newest, 0) * MAPPING_FRAME_SYMBOLS, MAPPING_FRAME_SYMBOLS);
        FramePoints mapped;
        // The older frames only bring the precoder up to date: the newest frames' points take their place.
        V34PrecoderInverse(precoder, frameOf(age), SlotAt(decoder, age).decided, mapped, sent);
    }
    // Then the newest are brought to the line's level, together where they were sent with the same gains.
    for (int age = newest; age < decoder.slotsFilled;) {
        const V34FrameParameters& frame = frameOf(age);
        const int first = age;
        while (age < decoder.slotsFilled && &frameOf(age) == &frame)
            ++age;
        V34ScaleForLine(frame, std::span{decisions}.subspan((first - newest) * MAPPING_FRAME_SYMBOLS,
                                                            (age - first) * MAPPING_FRAME_SYMBOLS));
    }
}

} // namespace

void V34DecoderInit(V34Decoder& decoder, Role role, const V34DataFormat& format, int powerOffset,
                    V34EventHandler eventHandler)
{
    Zero(decoder);
    decoder.eventHandler = eventHandler;
    V34SetFrameParameters(decoder.frame, format, powerOffset);
    decoder.finalFrame = decoder.frame;
    decoder.position = V34FirstPosition(decoder.frame);
    decoder.trellis = &V34SelectTrellisDecoder(decoder.frame.trellisStates);
    decoder.metricAverage = decoder.frame.powerScale * METRIC_UNIT;
    decoder.descrambler = V34DescramblerOf(role);

    // Zeros ahead of B1 fill it up to whole bytes.
    const int ones = V34LeadingOnes(decoder.frame);
    decoder.leadingBytes = (ones + 7) / 8;
    decoder.bitCount = 8 * decoder.leadingBytes - ones;
}

void V34RxDataBlock(V34Decoder& decoder, V34BitSink& sink, const V34Batch& symbols, V34Batch& decisions,
                    uint32_t errorLevel)
{
    V34Batch points = symbols;
    for (int i = 0; i < FRAMES_PER_BATCH; ++i)
        TakeFrame(decoder, std::span{points}.subspan(i * MAPPING_FRAME_SYMBOLS, MAPPING_FRAME_SYMBOLS));
    Core().captureHook(Interleaved(points));

    JudgeLine(decoder, TraceBack(decoder), errorLevel);
    while (decoder.slotsFilled > V34Decoder::FRAME_SLOTS - FRAMES_PER_BATCH)
        ReleaseOldestFrame(decoder, sink);
    RebuildSentPoints(decoder, decisions);
}
