// Registry access by 8-bit names. Passive level only.
#pragma once

#include "kernel/wdm.h"

#include <optional>

/// A key that is open already, or a path below \REGISTRY\MACHINE that is opened for one access.
struct CfgKey {
    constexpr CfgKey(HANDLE openKey) : handle(openKey) {}
    constexpr CfgKey(const char* keyPath) : path(keyPath) {}
    constexpr CfgKey(char* keyPath) : path(keyPath) {}

    HANDLE handle = nullptr;
    const char* path = nullptr;
};

constexpr char PRODUCT_KEY[] = "SOFTWARE\\Norva\\Tarvelink";

/// True when the key exists.
bool CfgOpenKey(const char* path);

/// The value's raw data and their size. A value that is missing or does not fit gives 0 and leaves `data` alone.
size_t CfgReadValue(CfgKey key, const char* name, Bytes data);

/// The same for a string, which arrives narrowed and terminated; the terminator is counted.
size_t CfgReadText(CfgKey key, const char* name, std::span<char> text);

/// A value of one to four bytes, of any type.
std::optional<uint32_t> CfgReadNumber(CfgKey key, const char* name);

/// Writes a binary value, creating the missing levels of a path.
bool CfgWriteValue(CfgKey key, const char* name, ConstBytes data);

bool CfgWriteNumber(CfgKey key, const char* name, uint32_t value);

/// The name of the key's first subkey, as CfgReadText gives a string.
size_t CfgFirstSubkey(const char* path, std::span<char> name);
