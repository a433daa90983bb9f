#include "sim/server/frames.h"

#include <algorithm>

namespace sim {
namespace {

constexpr int SYNC_BITS = 17;
constexpr size_t UNKNOWN = SIZE_MAX - 1;

constexpr size_t JA_HEADER_WORDS = 2;
constexpr size_t JA_CHORD_WORDS = 8;
constexpr size_t JA_RATE_WORDS = 2;
constexpr size_t CP_HEADER_WORDS = 7;
constexpr size_t CP_INDEX_WORD = 5;
constexpr size_t MASK_WORDS = 8;

uint16_t Crc(const Words& words)
{
    uint16_t crc = 0xFFFF;
    for (const uint16_t word : words)
        for (int bit = 0; bit < 16; ++bit)
            crc = crc >> 1 ^ ((crc ^ word >> bit) & 1 ? 0x8408 : 0);
    return crc;
}

/// Field number `index` of a run of equal fields that starts at word `first`.
int Field(const Words& words, size_t first, int width, size_t index)
{
    return words[first + index * width / 16] >> index * width % 16 & ((1 << width) - 1);
}

int PatternBits(const Words& ja, int which)
{
    return Field(ja, 1, 8, which) % 128 + 1;
}

size_t PatternWords(const Words& ja, int which)
{
    return (PatternBits(ja, which) + 15) / 16;
}

int ConstellationCount(const Words& cp)
{
    int count = 0;
    for (int interval = 0; interval < DATA_FRAME; ++interval)
        count = std::max(count, Field(cp, CP_INDEX_WORD, 4, interval) + 1);
    return count;
}

} // namespace

Bits Framed(const Words& body, int unit)
{
    Words words = body;
    words.push_back(Crc(body));
    Bits bits(SYNC_BITS, true);
    for (const uint16_t word : words)
        for (int bit = 0; bit <= 16; ++bit)
            bits.push_back(word << 1 >> bit & 1);
    bits.resize((bits.size() / unit + 1) * unit);
    return bits;
}

bool FrameHunter::Take(bool bit, LengthRule length)
{
    if (!bit && ones >= SYNC_BITS) {
        words.clear();
        position = 0;
    }
    ones = bit ? ones + 1 : 0;
    if (position < 0)
        return false;
    if (position == 0) {
        words.push_back(0);
        position = bit ? -1 : 1;
        return false;
    }

    words.back() |= bit << (position - 1);
    position = (position + 1) % 17;
    if (position != 0 || words.size() <= length(words))
        return false;
    position = -1;
    const bool good = Crc(words) == 0;
    words.pop_back();
    return good;
}

size_t V90JaLength(const Words& words)
{
    if (words.size() < JA_HEADER_WORDS)
        return UNKNOWN;
    return JA_HEADER_WORDS + PatternWords(words, 0) + PatternWords(words, 1) + JA_CHORD_WORDS +
           (Field(words, 0, 8, 0) + 1) / 2;
}

size_t V92JaLength(const Words& words)
{
    return words.size() < JA_HEADER_WORDS ? UNKNOWN : V90JaLength(words) + JA_RATE_WORDS;
}

DilRequest ParseJa(const Words& words)
{
    DilRequest request{};
    size_t at = JA_HEADER_WORDS;
    for (int which = 0; which < 2; at += PatternWords(words, which++))
        for (int i = 0; i < PatternBits(words, which); ++i)
            (which == 0 ? request.signs : request.training).push_back(Field(words, at, 1, i));
    for (size_t chord = 0; chord < request.references.size(); ++chord) {
        request.segmentFrames[chord] = Field(words, at, 8, chord) % 128 + 1;
        request.references[chord] = Field(words, at + JA_CHORD_WORDS / 2, 8, chord) % 128;
    }
    for (int i = 0; i < Field(words, 0, 8, 0); ++i)
        request.ucodes.push_back(Field(words, at + JA_CHORD_WORDS, 8, i) % 128);
    if (const size_t end = V90JaLength(words); words.size() > end)
        request.pcmUpstreamRates = words[end] | words[end + 1] << 16;
    return request;
}

size_t V90CpLength(const Words& words)
{
    if (words.size() < CP_HEADER_WORDS)
        return UNKNOWN;
    const bool secondSet = Field(words, CP_INDEX_WORD, 1, 24);
    return CP_HEADER_WORDS + MASK_WORDS * ConstellationCount(words) * (secondSet ? 2 : 1);
}

size_t V92CpLength(const Words& words)
{
    return words[0] & 1 ? 1 : V90CpLength(words);
}

Constellations ParseCp(const Words& words, bool pcmUpstream)
{
    Constellations cp{};
    cp.training = !(words[0] & 2);
    cp.acknowledges = words[0] & ACKNOWLEDGE;
    const int rate = words[0] >> (pcmUpstream ? 3 : 2) & 31;
    cp.frameBits = rate == 0 ? 0 : rate + (cp.training ? 8 : 20);
    cp.shapingBits = words[0] >> 13 & 3;
    cp.upstreamRates = (words[1] >> 1 & 0x1FFF) << 2;
    for (size_t i = 0; i < cp.shapingFilter.size(); ++i)
        cp.shapingFilter[i] = int8_t(Field(words, 3, 8, i)) / 64.0;

    for (int interval = 0; interval < DATA_FRAME; ++interval) {
        const size_t mask = CP_HEADER_WORDS + MASK_WORDS * Field(words, CP_INDEX_WORD, 4, interval);
        for (int ucode = 127; ucode >= 0; --ucode)
            if (Field(words, mask, 1, ucode))
                cp.ucodes[interval].push_back(ucode);
    }
    return cp;
}

} // namespace sim
