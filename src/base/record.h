// The common shape of messages and status records: a code followed by numbered words.
#pragma once

#include "base/types.h"

#include <array>

/// One word of a record: a 32-bit value, an enumerator, a pointer or a callback.
using Word = std::intptr_t;

template <typename T>
constexpr Word ToWord(T value)
{
    if constexpr (std::is_null_pointer_v<T>)
        return 0;
    else if constexpr (std::is_pointer_v<T>)
        return reinterpret_cast<Word>(value);
    else
        return static_cast<Word>(value);
}

/// Words numbered from 1 (word 0 being the record's code). Those not given are zero.
template <int WordCount>
struct RecordWords {
    std::array<Word, WordCount> words{};

    template <typename T = int32_t>
    constexpr T Get(int number) const
    {
        if constexpr (std::is_pointer_v<T>)
            return reinterpret_cast<T>(words[number - 1]);
        else
            return static_cast<T>(words[number - 1]);
    }

    template <typename T>
    constexpr void Set(int number, T value)
    {
        words[number - 1] = ToWord(value);
    }
};
