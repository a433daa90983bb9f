// The signals of V.8bis 7.1 and the framing of 7.2.
#include "link/v8bis/transmitter.h"

#include "signal/dsp/bits.h"
#include "signal/dsp/oscillators.h"
#include "signal/dsp/vector.h"
#include "signal/fsk/fsk.h"

#include <utility>

namespace {

using Kind = V8bisSegment::Kind;

constexpr int32_t FIRST_SEGMENT = V8bisMs(400);
constexpr int32_t SECOND_SEGMENT = V8bisMs(100);
constexpr std::array<int32_t, 2> INITIATING_TONES{1375, 2002};
constexpr std::array<int32_t, 2> RESPONDING_TONES{1529, 2225};
constexpr int32_t LOUD = 9788;
constexpr int32_t SOFT = 2447;

struct SignalShape {
    int32_t firstPeak;
    int32_t secondHz; ///< 0 for V.21 ones
    int32_t secondPeak;
};

/// By V8bisSignal.
constexpr SignalShape SHAPES[] = {
    {LOUD},
    {LOUD, 650, SOFT},
    {LOUD, 1150, LOUD},
    {SOFT, 1150, SOFT},
    {SOFT, 400, SOFT},
    {LOUD, 400, LOUD},
    {LOUD, 1900, LOUD},
};

constexpr uint8_t ONES = 0xFF;
constexpr uint8_t FLAG = 0x7E;
constexpr int PREAMBLE_OCTETS = 4;
constexpr int MAX_ONES = 5;

/// Only a far end that asks faster than we can answer fills the queue.
void Add(V8bisTransmitter& tx, const V8bisSegment& segment)
{
    if (tx.queued < Count(tx.queue))
        tx.queue[tx.queued++] = segment;
}

/// Writes over ones, which are thus what pads the last octet.
struct BitWriter {
    V8bisSegment segment{.kind = Kind::OCTETS};
    int bits = 0;
    int ones = 0;

    BitWriter() { DspFill(segment.octets, ONES); }

    void Put(bool bit)
    {
        segment.octets[bits / 8] ^= !bit << bits % 8;
        segment.length = bits++ / 8 + 1;
        segment.tailOnes = 8 * segment.length - bits;
    }

    void Repeat(uint8_t octet, int count)
    {
        for (int i = 0; i < 8 * count; ++i)
            Put(octet >> i % 8 & 1);
    }

    void Stuff(uint8_t octet)
    {
        for (int i = 0; i < 8; ++i) {
            Put(octet >> i & 1);
            ones = octet >> i & 1 ? ones + 1 : 0;
            if (ones == MAX_ONES) {
                Put(false);
                ones = 0;
            }
        }
    }
};

void RenderTones(const V8bisSegment& segment, int32_t time, Samples frame)
{
    DspZero(frame);
    for (const int32_t hertz : segment.hertz) {
        std::array<Sample, BLOCK_SAMPLES> tone;
        const int32_t step = PhaseStep(hertz, FRAME_RATE_HZ);
        DspCosineRamp(time * step, step, tone);
        DspScaleShift16(tone, hertz ? segment.peak : 0, 12, tone);
        DspAdd16(frame, tone, frame);
    }
}

/// The ones that have just been sent count towards those that open the segment.
void SkipLeadingOnes(V8bisSegment& segment, int ones)
{
    const Bytes octets = Bytes{segment.octets}.first(segment.length);
    if (ones >= 8 * Count(octets))
        return;
    for (int i = 0; i < ones; ++i) {
        if (!(octets[i / 8] >> i % 8 & 1))
            return;
    }
    const int whole = ones / 8, bits = ones % 8;
    for (size_t i = 0; i + whole < octets.size(); ++i) {
        const size_t from = i + whole;
        const uint8_t next = from + 1 < segment.octets.size() ? segment.octets[from + 1] : ONES;
        octets[i] = static_cast<uint8_t>(octets[from] >> bits | next << (8 - bits));
    }
    segment.length -= whole;
    segment.tailOnes += bits;
    if (segment.tailOnes >= 8) {
        --segment.length;
        segment.tailOnes -= 8;
    }
}

/// Answers whether the segment is over.
bool RenderSegment(V8bisTransmitter& tx, Samples frame)
{
    V8bisSegment& segment = tx.queue.front();
    // What is left of the ones after the last octets is not sent.
    if (tx.progress == 0 && std::exchange(tx.padding, false)) {
        const int begun = FskTxCutOctet();
        if (segment.kind == Kind::OCTETS)
            SkipLeadingOnes(segment, tx.onesAfterOctets + begun);
    }
    if (segment.kind == Kind::TONES) {
        RenderTones(segment, tx.progress, frame);
        return (tx.progress += Count(frame)) >= segment.length;
    }
    if (segment.kind == Kind::OCTETS) {
        tx.octetsRanOut = false;
        FskTxBlock(frame);
        return tx.octetsRanOut;
    }
    const Samples rest = frame.subspan(tx.extraHook ? std::clamp(tx.extraHook(frame), 0, Count(frame)) : 0);
    DspZero(rest);
    return !rest.empty();
}

} // namespace

void V8bisSendSignal(V8bisTransmitter& tx, V8bisSignal signal, Role role)
{
    const SignalShape& shape = SHAPES[Raw(signal)];
    Add(tx,
        {Kind::TONES, FIRST_SEGMENT, role == V8BIS_INITIATING ? INITIATING_TONES : RESPONDING_TONES, shape.firstPeak});
    if (shape.secondHz)
        Add(tx, {Kind::TONES, SECOND_SEGMENT, {shape.secondHz}, shape.secondPeak});
    else
        Add(tx, {.kind = Kind::OCTETS, .length = PREAMBLE_OCTETS, .octets{ONES, ONES, ONES, ONES}});
}

void V8bisSendPause(V8bisTransmitter& tx, int32_t samples)
{
    Add(tx, {Kind::TONES, samples});
}

void V8bisSendExtra(V8bisTransmitter& tx)
{
    Add(tx, {Kind::EXTRA});
}

void V8bisFrameHdlc(V8bisTransmitter& tx, const V8bisFrame& frame, bool preamble)
{
    const bool quickConnect = frame.Type() == V8bisType::QUICK_CONNECT;
    const int fcs = ~DspCrc16Update(frame.Octets());
    BitWriter writer;
    writer.Repeat(ONES, preamble ? PREAMBLE_OCTETS : 0);
    writer.Repeat(FLAG, quickConnect ? 2 : 4);
    for (const uint8_t octet : frame.Octets())
        writer.Stuff(octet);
    writer.Stuff(static_cast<uint8_t>(fcs));
    writer.Stuff(static_cast<uint8_t>(fcs >> 8));
    writer.Repeat(FLAG, quickConnect ? 4 : 3);
    Add(tx, writer.segment);
}

void V8bisRender(V8bisTransmitter& tx, Samples frame)
{
    if (!tx.Busy()) {
        // The carrier stops, and what follows opens with all of its own ones.
        if (std::exchange(tx.padding, false))
            FskTxCutOctet();
        return DspZero(frame);
    }
    if (RenderSegment(tx, frame)) {
        DspSlide(std::span{tx.queue}.first(tx.queued--), 1);
        tx.progress = 0;
    }
}

uint8_t V8bisTakeOctet(V8bisTransmitter& tx)
{
    if (tx.progress == tx.queue.front().length) {
        tx.onesAfterOctets = tx.queue.front().tailOnes;
        // Octets queued behind these follow them without a gap.
        if (tx.queued > 1 && tx.queue[1].kind == Kind::OCTETS) {
            DspSlide(std::span{tx.queue}.first(tx.queued--), 1);
            tx.progress = 0;
            SkipLeadingOnes(tx.queue.front(), tx.onesAfterOctets);
        }
    }
    const V8bisSegment& segment = tx.queue.front();
    tx.padding = tx.octetsRanOut = tx.progress == segment.length;
    return tx.octetsRanOut ? ONES : segment.octets[tx.progress++];
}
