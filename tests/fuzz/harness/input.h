// A fuzzer's bytes, read as a list of choices. Once they run out every choice is 0.
#pragma once

#include "base/types.h"

#include <algorithm>
#include <string>
#include <vector>

class Input {
public:
    explicit Input(ConstBytes all) : rest(all) {}

    bool Empty() const { return rest.empty(); }

    ConstBytes Take(size_t most)
    {
        const ConstBytes taken = rest.first(std::min(most, rest.size()));
        rest = rest.subspan(taken.size());
        return taken;
    }

    template <typename T = uint8_t>
    T Next()
    {
        T value{};
        std::ranges::copy(Take(sizeof value), reinterpret_cast<uint8_t*>(&value));
        return value;
    }

    int Below(int limit) { return (limit > 256 ? Next<uint16_t>() : Next()) % limit; }
    const auto& OneOf(const auto& choices) { return choices[Below(Count(choices))]; }

    /// A length and that many bytes, in memory of their own so that reading past them is seen.
    std::vector<uint8_t> Piece(int longest = 255)
    {
        const ConstBytes piece = Take(Below(longest + 1));
        return {piece.begin(), piece.end()};
    }

private:
    ConstBytes rest;
};

/// What each target defines.
void Fuzz(Input& input);

/// A broken promise that no sanitizer would see.
inline void Require(bool holds)
{
    if (!holds)
        __builtin_trap();
}
