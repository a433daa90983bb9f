// The parameter frames of V.90 and V.92 as the digital modem reads and writes them.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

namespace sim {

constexpr int DATA_FRAME = 6;
constexpr int UPSTREAM_FRAME = 12;

using Bits = std::deque<bool>;
/// A frame without its sync, start bits and CRC.
using Words = std::vector<uint16_t>;

/// Bit 33 of a frame of phase 4.
constexpr uint16_t ACKNOWLEDGE = 0x8000;

/// 1 + x^-Tap + x^-23.
template <int Tap>
class Scrambler {
public:
    bool Scramble(bool bit) { return Shift(bit ^ Feedback()); }

    bool Descramble(bool bit)
    {
        const bool plain = bit ^ Feedback();
        Shift(bit);
        return plain;
    }

private:
    bool Feedback() const { return (history >> (Tap - 1) ^ history >> 22) & 1; }
    bool Shift(bool bit) { return (history = history << 1 | bit) & 1; }

    uint32_t history = 0;
};

using DownstreamScrambler = Scrambler<18>;
using UpstreamScrambler = Scrambler<5>;

/// The bits on the line, filled with at least one zero up to a multiple of `unit`.
Bits Framed(const Words& body, int unit);

/// Finds frames in a stream of descrambled bits.
class FrameHunter {
public:
    /// Given the words so far, tells how many the body has, or any larger number while that is still unknown.
    using LengthRule = size_t (*)(const Words&);

    /// Returns whether the bit completes a good frame, whose body is then in `words`.
    bool Take(bool bit, LengthRule length);
    int Ones() const { return ones; }

    Words words;

private:
    int ones = 0;
    int position = -1; ///< in the word, counting its start bit; negative while hunting
};

/// Ja's description of the impairment-learning sequence.
struct DilRequest {
    std::vector<bool> signs;
    std::vector<bool> training;
    std::array<int, 8> segmentFrames;
    std::array<int, 8> references;
    std::vector<int> ucodes;
    uint32_t pcmUpstreamRates; ///< bit k for 24000 + 4000 k / 3 bit/s
};

size_t V90JaLength(const Words& words);
size_t V92JaLength(const Words& words);
DilRequest ParseJa(const Words& words);

/// CPt, CP or CPu.
struct Constellations {
    bool training;
    bool acknowledges;
    int frameBits; ///< 0 asks to clear down
    int shapingBits;
    std::array<double, 4> shapingFilter; ///< a1, a2, b1, b2
    uint32_t upstreamRates;              ///< bit k for 2400 k bit/s
    /// The Ucodes of each interval, the largest first.
    std::array<std::vector<int>, DATA_FRAME> ucodes;
};

size_t V90CpLength(const Words& words);
/// The same for V.92, whose SUVu is a single word.
size_t V92CpLength(const Words& words);
Constellations ParseCp(const Words& words, bool pcmUpstream);

} // namespace sim
