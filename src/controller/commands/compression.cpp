// The compression commands of V.250 clause 6.6.
#include "controller/commands/handlers.h"
#include "controller/settings/modulations.h"
#include "link/compression/v42bis_dictionary.h"
#include "link/compression/v44_format.h"

#include <bit>

using namespace setting;

namespace {

constexpr uint32_t BOTH_WAYS = COMPRESS_TX | COMPRESS_RX;

constexpr uint32_t MIN_CODEWORDS = 512;
constexpr uint32_t MAX_V42BIS_STRING = 32;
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
        std::max(txCodewords, rxCodewords) > V44_MAX_SIZES.codewords ||
        std::max(txString, rxString) > V44_MAX_SIZES.maxString ||
        std::max(txHistory, rxHistory) > LONG_HISTORY * V44_MAX_SIZES.codewords)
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

bool AtV42bis(CommandLine& line)
{
    if (line.Accept("?"))
        return AtReply("\r\n+DS:%L,0,%L,%L\r\n", CtlV42bisDirections(), Codewords(V42BIS_CODEWORDS),
                       V42BIS_STRING.Get());
    if (line.Accept("=?"))
        return AtReply("\r\n+DS:(0-3),(0),(512,1024,2048),(6-32)\r\n");
    if (!line.Accept("="))
        return false;

    const auto [direction, required, codewords, string] =
        AtParseValues(line, BOTH_WAYS, 0, V42BIS_MAX_CODEWORDS, V42BIS_MIN_STRING);
    if (direction > BOTH_WAYS || required || codewords < MIN_CODEWORDS || codewords > V42BIS_MAX_CODEWORDS ||
        string < V42BIS_MIN_STRING || string > MAX_V42BIS_STRING)
        return false;

    V42BIS.Set(direction != 0);
    COMPRESS_ONE_WAY.Set(direction == COMPRESS_TX || direction == COMPRESS_RX);
    COMPRESS_TRANSMIT_ONLY.Set(direction == COMPRESS_TX);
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
