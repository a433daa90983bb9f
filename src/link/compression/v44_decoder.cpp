#include "link/compression/v44_decoder.h"

namespace {

/// A token has at most 14 bits, so a buffer filled beyond this always holds one.
constexpr int REFILL_BELOW_BITS = 24;

void ResetDictionary(V44Decoder& d)
{
    d.delivered = d.end = 0;
    d.nextCodeword = V44_FIRST_CODEWORD;
    d.codewordBits = V44_FIRST_CODEWORD_BITS;
    d.ordinalBits = V44_FIRST_ORDINAL_BITS;
    d.stepUpPending = d.restartPending = false;
    d.growingLength = d.lastCodeword = 0;
}

void SetMode(V44Decoder& d, bool compressed)
{
    d.restartPending = true;
    DecoderSetMode(d, Status::V44, compressed);
}

void Fail(V44Decoder& d, CompressionError error)
{
    DecoderFail(d, Status::V44, error);
}

/// Records the growing string with the next `more` characters, before they are written.
void Grow(V44Decoder& d, int more)
{
    const int length = d.growingLength + more;
    if (d.growingLength > 0 && length <= d.sizes.maxString && d.nextCodeword < d.sizes.codewords)
        d.strings[d.nextCodeword++] = {static_cast<uint16_t>(d.end - d.growingLength), static_cast<uint8_t>(length)};
}

/// Character by character, since a string may run into its own copy.
void Repeat(V44Decoder& d, int from, int length)
{
    if (d.end + length > d.sizes.history)
        return Fail(d, CompressionError::HISTORY_OVERFLOW);
    for (int i = 0; i < length; ++i)
        d.history[d.end + i] = d.history[from + i];
    d.end += length;
}

void TakeOrdinal(V44Decoder& d, uint8_t character)
{
    if (d.end == d.sizes.history)
        return Fail(d, CompressionError::HISTORY_OVERFLOW);
    Grow(d, 1);
    d.history[d.end++] = character;
    d.growingLength = 1;
}

void TakeCodeword(V44Decoder& d, uint16_t codeword)
{
    Grow(d, 1);
    if (codeword >= d.nextCodeword)
        return Fail(d, CompressionError::UNDEFINED_CODEWORD);
    Repeat(d, d.strings[codeword].position, d.strings[codeword].length);
    d.growingLength = d.strings[codeword].length;
    d.lastCodeword = codeword;
}

void TakeExtension(V44Decoder& d, V44String string, int length)
{
    if (string.length + length > d.sizes.maxString)
        return Fail(d, CompressionError::HISTORY_OVERFLOW);
    Grow(d, length);
    Repeat(d, string.position + string.length, length);
    d.growingLength = 0;
}

void TakeControl(V44Decoder& d, V44Control control)
{
    if (control == V44Control::ETM || control == V44Control::FLUSH)
        d.bits.Pop(d.bits.count % 8);
    if (control == V44Control::ETM)
        SetMode(d, false);
    d.stepUpPending = control == V44Control::STEPUP;
    d.restartPending |= control == V44Control::REINIT;
}

int ReadExtensionLength(BitQueue& bits, int maxString)
{
    if (bits.Pop(1))
        return 1;
    if (const auto brief = static_cast<int>(bits.Pop(2)))
        return brief + 1;
    if (bits.Pop(1))
        return V44_LONG_EXTENSION + static_cast<int>(bits.Pop(V44LongExtensionBits(maxString)));
    return V44_MEDIUM_EXTENSION + static_cast<int>(bits.Pop(3));
}

/// The prefix that follows a STEPUP says which of the two sizes it meant.
void StepUp(V44Decoder& d, bool codeword)
{
    d.stepUpPending = false;
    if (codeword && Bit(d.codewordBits++) >= d.sizes.codewords)
        Fail(d, CompressionError::CODEWORD_SIZE);
    if (!codeword && d.ordinalBits++ > V44_FIRST_ORDINAL_BITS)
        Fail(d, CompressionError::ORDINAL_SIZE);
}

/// False if the input ends within the token, which is then left unread.
bool DecodeToken(V44Decoder& d)
{
    if (d.bits.count == 0)
        return false;
    BitQueue bits = d.bits;
    const bool isCodeword = bits.Pop(1);
    if (d.stepUpPending) {
        StepUp(d, isCodeword);
        return true;
    }
    const bool isExtension = !isCodeword && d.lastCodeword && bits.Pop(1);
    const auto value = static_cast<uint16_t>(isExtension ? ReadExtensionLength(bits, d.sizes.maxString)
                                                         : bits.Pop(isCodeword ? d.codewordBits : d.ordinalBits));
    if (bits.count < 0)
        return false;

    d.bits = bits;
    const V44String extended = d.strings[d.lastCodeword];
    d.lastCodeword = 0;
    if (isExtension)
        TakeExtension(d, extended, value);
    else if (!isCodeword)
        TakeOrdinal(d, static_cast<uint8_t>(value));
    else if (value >= V44_FIRST_CODEWORD)
        TakeCodeword(d, value);
    else
        TakeControl(d, V44Control{value});
    return true;
}

/// In transparent mode the history is only a buffer towards the DTE.
void Store(V44Decoder& d, uint8_t character)
{
    d.escape.Pass(character);
    d.history[d.end++] = character;
    d.restartPending = d.end == d.sizes.history;
}

bool DecodeTransparent(V44Decoder& d)
{
    if (d.bits.count == 0)
        return false;
    const auto octet = d.bits.PopOctet();
    if (!d.escapePending) {
        d.escapePending = octet == d.escape.value;
        if (!d.escapePending)
            Store(d, octet);
        return true;
    }
    d.escapePending = false;
    switch (EscapeCommand{octet}) {
    case EscapeCommand::ENTER_COMPRESSED: SetMode(d, true); break;
    case EscapeCommand::ESCAPE_IN_DATA: Store(d, d.escape.value); break;
    case EscapeCommand::RESET: break;
    default: Fail(d, CompressionError::UNDEFINED_ESCAPE);
    }
    return true;
}

/// Answers whether the DTE has taken everything.
bool Deliver(V44Decoder& d)
{
    return DecoderDeliver(d, ConstBytes(d.history).first(d.end));
}

} // namespace

void V44DecoderInit(V44Decoder& decoder, const V44Sizes& sizes, ByteSink sink, StatusSink events)
{
    Zero(decoder);
    decoder.sizes = sizes;
    decoder.sink = sink;
    decoder.events = events;
    SetMode(decoder, true);
}

void V44Decode(V44Decoder& d)
{
    while (!d.failed) {
        if (d.restartPending) {
            if (!Deliver(d))
                return;
            ResetDictionary(d);
        }
        while (d.bits.count < REFILL_BELOW_BITS && d.received.Size() > 0)
            d.bits.Push(d.received.Pop(), 8);
        if (!(d.compressed ? DecodeToken(d) : DecodeTransparent(d)))
            break;
    }
    Deliver(d);
}
