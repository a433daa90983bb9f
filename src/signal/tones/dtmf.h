// The DTMF keypad of Q.23.
#pragma once

#include "base/types.h"

#include <array>
#include <optional>

constexpr int DTMF_GROUP_TONES = 4;
constexpr std::array<int, DTMF_GROUP_TONES> DTMF_ROW_HZ{697, 770, 852, 941};
constexpr std::array<int, DTMF_GROUP_TONES> DTMF_COLUMN_HZ{1209, 1336, 1477, 1633};
constexpr char DTMF_KEYPAD[DTMF_GROUP_TONES][DTMF_GROUP_TONES + 1] = {"123A", "456B", "789C", "*0#D"};

struct DtmfKey {
    int row;
    int column;
};

/// Where a character lies on the keypad; the letters may be of either case.
constexpr std::optional<DtmfKey> FindDtmfKey(char character)
{
    const int label = character >= 'a' && character <= 'd' ? character - 'a' + 'A' : character;
    for (int row = 0; row < DTMF_GROUP_TONES; ++row)
        for (int column = 0; column < DTMF_GROUP_TONES; ++column)
            if (DTMF_KEYPAD[row][column] == label)
                return DtmfKey{row, column};
    return std::nullopt;
}
