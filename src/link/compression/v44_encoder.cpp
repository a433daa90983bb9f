#include "link/compression/v44_encoder.h"

namespace {

constexpr int ENOUGH_OCTETS = 100;
constexpr int FIRST_ROOT = V44_MAX_SIZES.codewords;
/// Data is fetched only a little ahead, so that the rest waits where flow control sees it.
constexpr int LOOK_AHEAD = 2 * V44_MAX_SIZES.maxString;

/// In transparent mode the bits are only counted.
void Send(V44Encoder& e, uint32_t value, int width)
{
    e.trial.bitsOut += width;
    if (e.compressed)
        e.bits.Send(value, width, e.encoded);
}

void SendControl(V44Encoder& e, V44Control control)
{
    Send(e, Raw(control) << 1 | 1, e.codewordBits + 1);
    e.afterCodeword = false;
    if (control == V44Control::FLUSH || control == V44Control::ETM)
        e.bits.Pad(e.encoded);
}

void SendOrdinal(V44Encoder& e, uint8_t character)
{
    if (character >= Bit(e.ordinalBits)) {
        SendControl(e, V44Control::STEPUP);
        ++e.ordinalBits;
    }
    Send(e, 0, e.afterCodeword ? 2 : 1);
    Send(e, character, e.ordinalBits);
    e.afterCodeword = false;
}

void SendCodeword(V44Encoder& e, uint16_t codeword)
{
    for (; codeword >= Bit(e.codewordBits); ++e.codewordBits)
        SendControl(e, V44Control::STEPUP);
    Send(e, codeword << 1 | 1, e.codewordBits + 1);
    e.afterCodeword = true;
}

void SendExtension(V44Encoder& e, int length)
{
    Send(e, 0b10, 2);
    if (length == 1)
        Send(e, 1, 1);
    else if (length < V44_MEDIUM_EXTENSION)
        Send(e, (length - 1) << 1, 3);
    else if (length < V44_LONG_EXTENSION)
        Send(e, (length - V44_MEDIUM_EXTENSION) << 4, 7);
    else
        Send(e, (length - V44_LONG_EXTENSION) << 4 | 0b1000, 4 + V44LongExtensionBits(e.sizes.maxString));
    e.afterCodeword = false;
}

/// Forgets all strings and all of the history that has been encoded.
void V44ResetEncoderDictionary(V44Encoder& e)
{
    std::copy(e.history.begin() + e.position, e.history.begin() + e.end, e.history.begin());
    e.end -= e.position;
    e.position = 0;
    std::fill(e.tree.begin() + FIRST_ROOT, e.tree.end(), V44Segment{});
    e.nextCodeword = V44_FIRST_CODEWORD;
    e.codewordBits = V44_FIRST_CODEWORD_BITS;
    e.ordinalBits = V44_FIRST_ORDINAL_BITS;
    e.growing = 0;
    e.afterCodeword = false;
}

/// Adds the `length` characters at the encode position as a segment below `parent`.
void AddSegment(V44Encoder& e, uint16_t parent, int length)
{
    e.tree[e.nextCodeword] = {static_cast<uint16_t>(e.position), 0, e.tree[parent].child, static_cast<uint8_t>(length)};
    e.tree[parent].child = static_cast<uint16_t>(e.nextCodeword++);
}

/// How many characters at the encode position, up to `most`, repeat those at `earlier`.
int MatchLength(const V44Encoder& e, int earlier, int most)
{
    const uint8_t* const here = &e.history[0] + e.position;
    return static_cast<int>(std::mismatch(here, here + most, &e.history[0] + earlier).first - here);
}

/// The longest child that the next characters, at most `most`, spell out; 0 if there is none.
uint16_t LongestChild(const V44Encoder& e, uint16_t parent, int most)
{
    uint16_t best = 0;
    int bestLength = 0;
    for (uint16_t child = e.tree[parent].child; child; child = e.tree[child].sibling) {
        const V44Segment& segment = e.tree[child];
        if (segment.length > bestLength && segment.length <= most &&
            MatchLength(e, segment.position, segment.length) == segment.length) {
            best = child;
            bestLength = segment.length;
        }
    }
    return best;
}

void EncodeString(V44Encoder& e)
{
    if (e.growing)
        AddSegment(e, e.growing, 1);

    const int start = e.position;
    const int stop = std::min(e.end, start + e.sizes.maxString);
    auto node = static_cast<uint16_t>(FIRST_ROOT + e.history[e.position++]);
    while (const uint16_t child = LongestChild(e, node, stop - e.position)) {
        node = child;
        e.position += e.tree[child].length;
    }
    e.growing = e.position - start < e.sizes.maxString ? node : 0;
    if (node >= FIRST_ROOT) {
        SendOrdinal(e, e.history[start]);
        return;
    }

    SendCodeword(e, node);
    const int extension = MatchLength(e, e.tree[node].position + e.tree[node].length, stop - e.position);
    if (extension > 0 && e.nextCodeword < e.sizes.codewords) {
        SendExtension(e, extension);
        AddSegment(e, node, extension);
        e.position += extension;
        e.growing = 0;
    }
}

void JudgeTrial(V44Encoder& e)
{
    if (e.trial.Gains() != e.compressed) {
        if (e.compressed) {
            SendControl(e, V44Control::ETM);
        } else {
            e.escape.SendCommand(EscapeCommand::ENTER_COMPRESSED, e.encoded);
            V44ResetEncoderDictionary(e);
        }
        e.compressed = !e.compressed;
        e.flushed = true;
        Report(e.events, Status::V44,
               e.compressed ? CompressionEvent::ENCODER_COMPRESSED : CompressionEvent::ENCODER_TRANSPARENT);
    }
    e.trial = {};
}

void Fetch(V44Encoder& e)
{
    const int room = std::min<int>(e.position + LOOK_AHEAD, e.sizes.history) - e.end;
    const int fetched = e.source(Bytes(e.history).subspan(e.end, room));
    e.end += fetched;
    e.totalIn += fetched;
}

} // namespace

void V44EncoderInit(V44Encoder& encoder, const V44Sizes& sizes, ByteSource source, StatusSink events)
{
    Zero(encoder);
    encoder.sizes = sizes;
    encoder.source = source;
    encoder.events = events;
    encoder.compressed = encoder.flushed = true;
    V44ResetEncoderDictionary(encoder);
    Report(events, Status::V44, CompressionEvent::ENCODER_COMPRESSED);
}

void V44Encode(V44Encoder& e)
{
    while (e.encoded.Size() < ENOUGH_OCTETS) {
        if (e.position == e.sizes.history || e.nextCodeword == e.sizes.codewords) {
            SendControl(e, V44Control::REINIT);
            V44ResetEncoderDictionary(e);
            e.flushed = false;
        }
        if (e.end - e.position < e.sizes.maxString && e.end < e.sizes.history)
            Fetch(e);
        if (e.position == e.end) {
            if (!e.flushed)
                SendControl(e, V44Control::FLUSH);
            e.flushed = true;
            return;
        }

        const int start = e.position;
        EncodeString(e);
        e.flushed = false;
        for (int i = start; !e.compressed && i < e.position; ++i)
            e.escape.SendData(e.history[i], e.encoded);
        e.trial.octetsIn += e.position - start;
        if (e.trial.Complete())
            JudgeTrial(e);
    }
}
