// The registry below \REGISTRY\MACHINE: typed values under names that ignore case.
#pragma once

#include "sim/kernel/text.h"

#include <ntddk.h>

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace sim {

class Key {
public:
    struct Value {
        ULONG type;
        std::vector<uint8_t> data;
    };

    /// A key at any depth below this one, created if it is missing.
    Key& operator[](std::string_view path) { return *Find(path, true); }
    std::shared_ptr<Key> Find(std::string_view path, bool create = false);

    void Set(const std::string& name, uint32_t number);
    void Set(const std::string& name, std::string_view text);
    void Set(const std::string& name, std::vector<uint8_t> bytes) { values[name] = {REG_BINARY, std::move(bytes)}; }

    std::optional<uint32_t> Number(const std::string& name) const;
    std::optional<std::string> Text(const std::string& name) const;

    std::map<std::string, Value, NameOrder> values;
    std::map<std::string, std::shared_ptr<Key>, NameOrder> subkeys;
};

constexpr char DEVICE_MAP_KEY[] = "HARDWARE\\DEVICEMAP";

} // namespace sim
