#include "tests/support/sample_data.h"

#include <algorithm>
#include <random>
#include <vector>

std::string RandomBytes(size_t count, uint32_t seed)
{
    std::mt19937 random(seed);
    std::string bytes(count, 0);
    std::ranges::generate(bytes, [&] { return char(random()); });
    return bytes;
}

std::string RandomText(size_t count, uint32_t seed)
{
    constexpr std::string_view LETTERS = "eeeeeettttaaaaoooiiinnnssshhrrrddllcumwfgypbvk";
    std::mt19937 random(seed);
    std::vector<std::string> words(1500);
    for (std::string& word : words)
        std::generate_n(std::back_inserter(word), 2 + random() % 7, [&] { return LETTERS[random() % LETTERS.size()]; });

    std::string text;
    while (text.size() < count) {
        // Choosing the width of the range first makes the early words the common ones.
        const size_t range = size_t{3} << random() % 10;
        text += words[random() % std::min(range, words.size())];
        text += random() % 12 ? " " : ".\r\n";
    }
    return text.substr(0, count);
}

std::string MixedData(size_t count, uint32_t seed)
{
    std::mt19937 random(seed);
    std::string data;
    while (data.size() < count) {
        data += RandomText(3000 + random() % 9000, uint32_t(random()));
        data += RandomBytes(3000 + random() % 3000, uint32_t(random()));
        const size_t run = random() % 1500;
        data.append(run, "\0\x10\x33\xFF"[random() % 4]);
    }
    return data.substr(0, count);
}
