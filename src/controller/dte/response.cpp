// The response formatter.
#include "controller/dte/response.h"

#include "base/format.h"
#include "base/parity_bit.h"
#include "controller/controller.h"
#include "controller/dte/port.h"
#include "controller/v80/v80.h"

namespace {

constexpr int DEFAULT_WIDTH = 3;
constexpr int MAX_WIDTH = 10;
constexpr int MAX_HEX_DIGITS = 8;
constexpr int MAX_CHUNK = 256;

/// What one literal character or one conversion produces, with room for a terminator.
using Chunk = char[MAX_CHUNK + 1];

int CopyText(const char* text, Chunk& chunk)
{
    int length = 0;
    for (; text && text[length] && length < MAX_CHUNK; ++length)
        chunk[length] = text[length];
    return length;
}

int Convert(char letter, int width, const PrintValue& value, Chunk& chunk)
{
    switch (letter) {
    case 'b': return CoreFormatDecimal(static_cast<uint8_t>(value.number), chunk, width);
    case 'd': return CoreFormatDecimal(static_cast<uint16_t>(value.number), chunk, width);
    case 'l': return CoreFormatDecimal(value.number, chunk, width);
    case 'D':
    case 'L': return CoreFormatDecimal(value.number, chunk, 0);
    case 'h': return CoreFormatHex(value.number, chunk, std::min(width, MAX_HEX_DIGITS));
    case 'H': return CoreFormatHex(value.number, chunk, 0);
    case 'x': {
        const int prefix = CopyText("0x", chunk);
        return prefix + CoreFormatHex(value.number, chunk + prefix, std::max(width - prefix, 0));
    }
    case 'c': chunk[0] = static_cast<char>(value.number); return 1;
    case 's': return CopyText(value.text, chunk);
    default: std::fill_n(chunk, width, '\0'); return width;
    }
}

int ParseWidth(const char*& format)
{
    int width = 0;
    for (; *format >= '0' && *format <= '9'; ++format)
        width = std::min(10 * width + *format - '0', MAX_WIDTH);
    return width ? width : DEFAULT_WIDTH;
}

/// In a reply to an in-band command, each line travels in a frame of its own and needs no line ends.
void SendLiteral(char literal)
{
    const DteState& dte = CtlDte();
    const uint8_t byte = literal == '\r' ? dte.crChar : literal == '\n' ? dte.lfChar : literal;
    if (!V80CapturesReply())
        CtlWriteDteDirect({&byte, 1});
    else if (literal == '\n')
        V80SendPendingCodeAndReset();
    else if (literal != '\r')
        V80AppendReply({&byte, 1});
}

void SendChunk(Chunk& chunk, int length)
{
    const ConstBytes bytes{reinterpret_cast<const uint8_t*>(chunk), static_cast<size_t>(length)};
    if (V80CapturesReply())
        V80AppendReply(bytes);
    else
        CtlWriteDteDirect(bytes);

    if (length > 1) {
        chunk[length] = '\0';
        CtlReport(Status::RESPONSE_TEXT, &chunk[0]);
    }
}

} // namespace

int CtlPrintValues(const char* format, std::span<const PrintValue> values)
{
    int total = 0;
    for (size_t next = 0; *format; ++format) {
        if (*format != '%') {
            SendLiteral(*format);
            ++total;
            continue;
        }
        const int width = ParseWidth(++format);
        if (!*format)
            break;
        Chunk chunk;
        const int length = Convert(*format, width, next < values.size() ? values[next++] : PrintValue{}, chunk);
        SendChunk(chunk, length);
        total += length;
    }
    return total;
}

void CtlWriteDteRaw(ConstBytes bytes)
{
    CtlDteOutputWrite(bytes);
}

void CtlWriteDteDirect(ConstBytes bytes)
{
    for (uint8_t byte : bytes) {
        byte = CtlApplyDteParity(byte);
        CtlWriteDteRaw({&byte, 1});
    }
}

uint8_t CtlApplyDteParity(uint8_t byte)
{
    return ParityBit(CtlDte().responseParity, byte) ? byte | PARITY_BIT : byte;
}
