#include "link/compression/v42bis.h"

namespace {

enum Control : uint16_t { ETM, FLUSH, STEPUP };

constexpr int FIRST_CODEWORD_BITS = 9;
/// What a codeword is taken to cost while none is sent.
constexpr int ESTIMATED_CODEWORD_BITS = 11;

// The limits of one poll, which bound the time that a sample block takes.
constexpr int ENCODER_OCTETS = 96;
constexpr int ENCODER_WORK = 1500;
constexpr int DECODER_OCTETS = 48;
constexpr int DECODER_WORK = 1000;
constexpr int DELIVERY_OCTETS = 96;

/// Room beyond a poll's limit for the codewords of one character and a change of mode.
constexpr int ENCODER_RESERVE = 16;

void SendCodeword(V42bisEncoder& e, uint16_t codeword)
{
    for (; codeword >= Bit(e.codewordBits); ++e.codewordBits)
        e.bits.Send(STEPUP, e.codewordBits, e.encoded);
    e.bits.Send(codeword, e.codewordBits, e.encoded);
    e.trial.bitsOut += e.codewordBits;
}

void Flush(V42bisEncoder& e)
{
    if (const uint16_t pending = V42bisEndString(e.dictionary))
        SendCodeword(e, pending);
    if (e.bits.count > 0) {
        SendCodeword(e, FLUSH);
        e.bits.Pad(e.encoded);
    }
}

void ChangeMode(V42bisEncoder& e)
{
    const uint16_t pending = V42bisEndString(e.dictionary);
    if (e.compressed) {
        if (pending)
            SendCodeword(e, pending);
        SendCodeword(e, ETM);
        e.bits.Pad(e.encoded);
    } else {
        e.escape.SendCommand(EscapeCommand::ENTER_COMPRESSED, e.encoded);
    }
    e.compressed = !e.compressed;
    Report(e.events, Status::V42BIS,
           e.compressed ? CompressionEvent::ENCODER_COMPRESSED : CompressionEvent::ENCODER_TRANSPARENT);
}

void JudgeTrial(V42bisEncoder& e)
{
    e.ratio = (e.ratio + e.trial.octetsIn * 1000 / std::max(1, e.trial.bitsOut / 8)) / 2;
    if (e.trial.Gains() != e.compressed)
        ChangeMode(e);
    e.trial = {};
}

/// Asks the DTE for about as much as will make `octetsOut`, so that data waits where flow control sees it.
bool Refill(V42bisEncoder& e, int octetsOut)
{
    constexpr int RATIO_WITH_MARGIN = 700;
    const int wanted =
        std::clamp(e.compressed ? octetsOut * e.ratio / RATIO_WITH_MARGIN : octetsOut, 1, Count(e.input));
    e.inputNext = 0;
    e.inputEnd = e.source(Bytes(e.input).first(wanted));
    e.totalIn += e.inputEnd;
    return e.inputEnd > 0;
}

void EncodeCharacter(V42bisEncoder& e, uint8_t character, int& work)
{
    const uint16_t codeword = V42bisMatchString(e.dictionary, character, work);
    if (e.compressed) {
        e.escape.Pass(character);
        if (codeword)
            SendCodeword(e, codeword);
    } else {
        e.escape.SendData(character, e.encoded);
        e.trial.bitsOut += codeword ? ESTIMATED_CODEWORD_BITS : 0;
    }
    ++e.trial.octetsIn;
    if (e.trial.Complete())
        JudgeTrial(e);
}

int V42bisEncode(V42bisEncoder& e)
{
    const int start = e.encoded.Size();
    const int end = start + std::min(ENCODER_OCTETS, e.encoded.Space() - ENCODER_RESERVE);
    int work = 0;
    while (e.encoded.Size() < end && work < ENCODER_WORK) {
        if (e.inputNext == e.inputEnd && !Refill(e, end - e.encoded.Size())) {
            if (e.compressed && e.encoded.Size() == start)
                Flush(e);
            break;
        }
        EncodeCharacter(e, e.input[e.inputNext++], work);
    }
    return work;
}

void SetMode(V42bisDecoder& d, bool compressed)
{
    d.bits = {};
    V42bisEndString(d.dictionary);
    DecoderSetMode(d, Status::V42BIS, compressed);
}

void Restart(V42bisDecoder& d, int codewords, int maxString)
{
    V42bisInitDictionary(d.dictionary, codewords, maxString);
    d.codewordBits = FIRST_CODEWORD_BITS;
    d.escape = {};
    SetMode(d, false);
}

void Fail(V42bisDecoder& d, CompressionError error)
{
    DecoderFail(d, Status::V42BIS, error);
}

void TakeTransparent(V42bisDecoder& d, uint8_t character, int& work)
{
    d.escape.Pass(character);
    d.decoded[d.decodedEnd++] = character;
    V42bisMatchString(d.dictionary, character, work);
}

void DecodeTransparent(V42bisDecoder& d, uint8_t octet, int& work)
{
    if (!d.escapePending) {
        d.escapePending = octet == d.escape.value;
        if (!d.escapePending)
            TakeTransparent(d, octet, work);
        return;
    }
    d.escapePending = false;
    switch (EscapeCommand{octet}) {
    case EscapeCommand::ENTER_COMPRESSED: SetMode(d, true); break;
    case EscapeCommand::ESCAPE_IN_DATA: TakeTransparent(d, d.escape.value, work); break;
    case EscapeCommand::RESET: Restart(d, d.dictionary.codewords, d.dictionary.maxString); break;
    default: Fail(d, CompressionError::UNDEFINED_ESCAPE);
    }
}

void V42bisDecodeCodewords(V42bisDecoder& d, uint8_t octet, int& work)
{
    d.bits.Push(octet, 8);
    if (d.bits.count < d.codewordBits)
        return;
    const auto codeword = static_cast<uint16_t>(d.bits.Pop(d.codewordBits));
    switch (codeword) {
    case ETM: SetMode(d, false); return;
    case FLUSH: d.bits = {}; return;
    case STEPUP:
        if (static_cast<int>(Bit(d.codewordBits++)) >= d.dictionary.codewords)
            Fail(d, CompressionError::CODEWORD_SIZE);
        return;
    }
    const auto buffer = Bytes(d.decoded).subspan(d.decodedEnd).first<V42BIS_MAX_STRING>();
    const ConstBytes string = V42bisDecodeCodeword(d.dictionary, codeword, buffer, work);
    if (string.empty())
        Fail(d, CompressionError::UNDEFINED_CODEWORD);
    for (const uint8_t character : string)
        d.escape.Pass(character);
    d.decodedEnd += Count(string);
}

/// Answers whether the DTE has taken everything.
bool Deliver(V42bisDecoder& d)
{
    if (!DecoderDeliver(d, ConstBytes(d.decoded).first(d.decodedEnd)))
        return false;
    d.delivered = d.decodedEnd = 0;
    return true;
}

int V42bisDecode(V42bisDecoder& d)
{
    static_assert(DELIVERY_OCTETS + V42BIS_MAX_STRING < V42BIS_QUEUE_OCTETS);
    int work = 0;
    for (int left = std::min(d.received.Size(), DECODER_OCTETS); left > 0 && work < DECODER_WORK && !d.failed; --left) {
        if (d.decodedEnd >= DELIVERY_OCTETS && !Deliver(d))
            return work;
        if (d.compressed)
            V42bisDecodeCodewords(d, d.received.Pop(), work);
        else
            DecodeTransparent(d, d.received.Pop(), work);
    }
    Deliver(d);
    return work;
}

void V42bisEncoderInit(V42bisEncoder& e, const V42bisParameters& parameters, ByteSource source, StatusSink events)
{
    e.source = source;
    e.events = events;
    V42bisInitDictionary(e.dictionary, parameters.codewords, parameters.maxString);
    e.codewordBits = FIRST_CODEWORD_BITS;
    e.ratio = 1000;
    Report(events, Status::V42BIS, CompressionEvent::ENCODER_TRANSPARENT);
}

void V42bisDecoderInit(V42bisDecoder& d, const V42bisParameters& parameters, ByteSink sink, StatusSink events)
{
    d.sink = sink;
    d.events = events;
    Restart(d, parameters.codewords, parameters.maxString);
}

} // namespace

void V42bisInit(V42bisState& state, const V42bisParameters& parameters, ByteSink rxSink, ByteSource txSource,
                StatusSink events)
{
    Zero(state);
    state.direction = parameters.direction;
    state.encoder.events = events;
    if (state.direction & COMPRESS_TX)
        V42bisEncoderInit(state.encoder, parameters, txSource, events);
    if (state.direction & COMPRESS_RX)
        V42bisDecoderInit(state.decoder, parameters, rxSink, events);
}

std::array<int, 2> V42bisPoll(V42bisState& state, Elapsed elapsed)
{
    V42bisEncoder& e = state.encoder;
    V42bisDecoder& d = state.decoder;
    const std::array work{state.direction & COMPRESS_RX ? V42bisDecode(d) : 0,
                          state.direction & COMPRESS_TX ? V42bisEncode(e) : 0};
    if (state.statistics.Advance(elapsed)) {
        Report(e.events, Status::V42BIS, CompressionEvent::ENCODER_STATISTICS, e.totalIn, e.encoded.Written());
        Report(e.events, Status::V42BIS, CompressionEvent::DECODER_STATISTICS, d.received.Taken(), d.totalOut);
    }
    return work;
}

int V42bisReadEncoded(V42bisState& state, Bytes buffer)
{
    return state.encoder.encoded.Read(buffer);
}

int V42bisWriteCompressed(V42bisState& state, ConstBytes octets)
{
    return state.decoder.received.Write(octets);
}
