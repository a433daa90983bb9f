// The G.711 levels by Ucode (V.90 table 1), and what a digital pad makes of each Ucode.
#pragma once

#include "pumps/pcm/line_data.h"
#include "signal/dsp/g711.h"

#include <bit>

/// The magnitude of each Ucode on the 16-bit scale.
using PcmLawTable = std::array<int16_t, UCODES>;
using PcmUcodeMap = std::array<uint8_t, UCODES>;

consteval PcmLawTable MakeLawTable(G711Law law)
{
    PcmLawTable table{};
    for (int ucode = 0; ucode < UCODES; ++ucode) {
        const int segment = ucode / 16;
        const int biased = 2 * (ucode % 16) + 33;
        if (law == G711Law::MU_LAW)
            table[ucode] = static_cast<int16_t>(4 * ((biased << segment) - 33));
        else
            table[ucode] = static_cast<int16_t>(segment == 0 ? 8 * (biased - 32) : (4 * biased) << segment);
    }
    return table;
}

inline constexpr PcmLawTable MU_LAW_LEVELS = MakeLawTable(G711Law::MU_LAW);
inline constexpr PcmLawTable A_LAW_LEVELS = MakeLawTable(G711Law::A_LAW);

constexpr const PcmLawTable& PcmLevelsOf(G711Law law)
{
    return law == G711Law::MU_LAW ? MU_LAW_LEVELS : A_LAW_LEVELS;
}

/// The mu-law Ucodes after a pad of the given gain.
consteval PcmUcodeMap MakeUcodeMap(double gain)
{
    PcmUcodeMap map{};
    for (int ucode = 0; ucode < UCODES; ++ucode) {
        const auto biased = static_cast<uint32_t>(MU_LAW_LEVELS[ucode] / 4.0 * gain) + 33;
        const int segment = static_cast<int>(std::bit_width(biased)) - 6;
        map[ucode] = static_cast<uint8_t>(16 * segment + (biased >> (segment + 1)) % 16);
    }
    return map;
}

enum class DigitalPad { NONE, THREE_DB, SIX_DB };

inline constexpr std::array<PcmUcodeMap, 3> PCM_UCODE_MAPS{MakeUcodeMap(1), MakeUcodeMap(0.7071), MakeUcodeMap(0.5)};

/// The coding of the network, chosen once for each start of the pump.
struct PcmCoding {
    G711Law law;
    DigitalPad pad;

    const PcmLawTable& Levels() const { return PcmLevelsOf(law); }
    const PcmUcodeMap& UcodeMap() const { return PCM_UCODE_MAPS[Raw(pad)]; }
};

constexpr void PcmSelectLawTable(PcmCoding& coding, G711Law law)
{
    coding.law = law;
}

constexpr void PcmSelectUcodeMap(PcmCoding& coding, DigitalPad pad)
{
    coding.pad = pad;
}

/// The index of a Ucode's negative level in a PcmLevelTable.
constexpr int Negative(int ucode)
{
    return UCODES + ucode;
}

/// A position moved forwards or backwards in the signalling cycle.
constexpr int PcmPosition(int position)
{
    return (position % PCM_POSITIONS + PCM_POSITIONS) % PCM_POSITIONS;
}
