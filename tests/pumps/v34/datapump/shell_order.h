// The shell mapper's order of ring combinations, found by sorting them all instead of by counting.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

inline std::vector<std::array<uint8_t, 8>> CombinationsInShellOrder(int rings)
{
    std::vector<std::array<uint8_t, 8>> all(1);
    for (int place = 0; place < 8; ++place) {
        const size_t known = all.size();
        for (int ring = 1; ring < rings; ++ring) {
            for (size_t i = 0; i < known; ++i) {
                all.push_back(all[i]);
                all.back()[place] = uint8_t(ring);
            }
        }
    }
    // At each level: by the sum, by the sum of the first half, by the second half, by the first half.
    std::ranges::sort(all, {}, [](const std::array<uint8_t, 8>& m) {
        const int first = m[0] + m[1] + m[2] + m[3], second = m[4] + m[5] + m[6] + m[7];
        return std::array<int, 8>{first + second, first, m[4] + m[5], m[6], m[4], m[0] + m[1], m[2], m[0]};
    });
    return all;
}
