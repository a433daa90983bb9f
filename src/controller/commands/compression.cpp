// The compression commands of V.250 clause 6.6.
#include "controller/commands/handlers.h"

#include <bit>

using namespace setting;

namespace {

enum Direction : uint32_t { NEITHER, TRANSMIT_ONLY, RECEIVE_ONLY, BOTH_WAYS };

constexpr uint32_t MIN_CODEWORDS = 512;
constexpr uint32_t MAX_V42BIS_CODEWORDS = 2048;
constexpr uint32_t MAX_V44_CODEWORDS = 4096;
constexpr uint32_t MIN_V42BIS_STRING = 6;
constexpr uint32_t MAX_V42BIS_STRING = 32;
constexpr uint32_t MAX_V44_STRING = 255;
/// A V.44 history holds two or three octets for each codeword.
constexpr uint32_t SHORT_HISTORY = 2;
constexpr uint32_t LONG_HISTORY = 3;

uint32_t Codewords(const Setting& code)
{
    return MIN_CODEWORDS << code.Get();
}

/// Rounds down to a power of two.
void SetCodewords(const Setting& code, uint32_t count)
{
    code.Set(std::bit_width(count / (2 * MIN_CODEWORDS)));
}

uint32_t History(const Setting& code, const Setting& longHistory)
{
    return Codewords(code) * (longHistory.IsOn() ? LONG_HISTORY : SHORT_HISTORY);
}

bool AtV44(CommandLine& line)
{
    std::array<uint32_t, 9> values{V44_DIRECTIONS.Get(),
                                   0,
                                   0,
                                   Codewords(V44_TX_CODEWORDS),
                                   Codewords(V44_RX_CODEWORDS),
                                   V44_TX_STRING.Get(),
                                   V44_RX_STRING.Get(),
                                   History(V44_TX_CODEWORDS, V44_TX_LONG_HISTORY),
                                   History(V44_RX_CODEWORDS, V44_RX_LONG_HISTORY)};
    const auto& [direction, required, packetMode, txCodewords, rxCodewords, txString, rxString, txHistory, rxHistory] =
        values;
    if (line.Accept("?")) {
        return AtReply("\r\n+DS44:%L,%L,%L,%L,%L,%L,%L,%L,%L\r\n", direction, required, packetMode, txCodewords,
                       rxCodewords, txString, rxString, txHistory, rxHistory);
    }
    if (line.Accept("=?")) {
        return AtReply("\r\n+DS44:(0-3),(0),(0),(512,1024,2048,4096),(512,1024,2048,4096),(32-255),(32-255),"
                       "(1024,2048,4096,8192,1536,3072,6144,12288),(1024,2048,4096,8192,1536,3072,6144,12288)\r\n");
    }
    if (!line.Accept("="))
        return false;

    AtParseNumberList(line, DECIMAL, values);
    if (V44_BARRED.IsOn() || direction > BOTH_WAYS || required || packetMode ||
        std::max(txCodewords, rxCodewords) > MAX_V44_CODEWORDS || std::max(txString, rxString) > MAX_V44_STRING ||
        std::max(txHistory, rxHistory) > LONG_HISTORY * MAX_V44_CODEWORDS)
        return false;

    V44_DIRECTIONS.Set(direction);
    SetCodewords(V44_TX_CODEWORDS, txCodewords);
    SetCodewords(V44_RX_CODEWORDS, rxCodewords);
    V44_TX_STRING.Set(txString);
    V44_RX_STRING.Set(rxString);
    V44_TX_LONG_HISTORY.Set(txHistory > SHORT_HISTORY * txCodewords);
    V44_RX_LONG_HISTORY.Set(rxHistory > SHORT_HISTORY * rxCodewords);
    return true;
}

Direction V42bisDirection()
{
    if (!V42BIS.IsOn())
        return NEITHER;
    return !COMPRESS_ONE_WAY.IsOn() ? BOTH_WAYS : COMPRESS_TRANSMIT_ONLY.IsOn() ? TRANSMIT_ONLY : RECEIVE_ONLY;
}

bool AtV42bis(CommandLine& line)
{
    if (line.Accept("?"))
        return AtReply("\r\n+DS:%L,0,%L,%L\r\n", V42bisDirection(), Codewords(V42BIS_CODEWORDS), V42BIS_STRING.Get());
    if (line.Accept("=?"))
        return AtReply("\r\n+DS:(0-3),(0),(512,1024,2048),(6-32)\r\n");
    if (!line.Accept("="))
        return false;

    const auto [direction, required, codewords, string] =
        AtParseValues(line, BOTH_WAYS, 0, MAX_V42BIS_CODEWORDS, MIN_V42BIS_STRING);
    if (direction > BOTH_WAYS || required || codewords < MIN_CODEWORDS || codewords > MAX_V42BIS_CODEWORDS ||
        string < MIN_V42BIS_STRING || string > MAX_V42BIS_STRING)
        return false;

    V42BIS.Set(direction != NEITHER);
    COMPRESS_ONE_WAY.Set(direction == TRANSMIT_ONLY || direction == RECEIVE_ONLY);
    COMPRESS_TRANSMIT_ONLY.Set(direction == TRANSMIT_ONLY);
    SetCodewords(V42BIS_CODEWORDS, codewords);
    V42BIS_STRING.Set(string);
    return true;
}

constexpr Command COMMANDS[] = {
    {"DS44", AtV44},
    {"DS", AtV42bis},
    {"DR", [](CommandLine& line) { return AtFlagCommand(line, "DR", COMPRESSION_REPORT); }},
};

} // namespace

std::span<const Command> AtCompressionCommands()
{
    return COMMANDS;
}
