// The registers that a chip has, each with its width; an access to any other stops the machine.
#pragma once

#include "sim/kernel/bug_check.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace sim {

class RegisterFile {
public:
    struct Entry {
        uint32_t offset;
        int width;
        bool operator==(const Entry&) const = default;
    };

    RegisterFile(std::string chipName, std::vector<Entry> entries)
        : chip(std::move(chipName)), known(std::move(entries))
    {}

    void Add(uint32_t offset, int width) { known.push_back({offset, width}); }

    /// For an access from the bus.
    uint32_t& At(uint32_t offset, int width)
    {
        if (std::ranges::find(known, Entry{offset, width}) == known.end())
            BugCheck("the " + chip + " has no such register of " + std::to_string(width) + " bytes", offset);
        return values[offset];
    }

    /// For the chip itself.
    uint32_t& operator[](uint32_t offset) { return values[offset]; }

    void Clear()
    {
        for (auto& [offset, value] : values)
            value = 0;
    }

private:
    std::string chip;
    std::vector<Entry> known;
    std::map<uint32_t, uint32_t> values;
};

} // namespace sim
