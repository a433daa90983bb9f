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

/// What a read found, told apart from a read that could not be made: `answered` is false when the registry could not
/// be asked for want of memory, which says nothing of what is stored. Such a read must not be taken for a missing value
/// by anything that writes back or that settles what the device is.
template <typename T>
struct CfgReading {
    bool answered;
    T value;
};

/// A binary value's data and their size. A value that is missing, of another type or does not fit gives 0 and leaves
/// `data` alone.
size_t CfgReadValue(CfgKey key, const char* name, Bytes data);
CfgReading<size_t> CfgQueryValue(CfgKey key, const char* name, Bytes data);

/// The same for a string (REG_SZ), which arrives narrowed and terminated; the terminator is counted.
size_t CfgReadText(CfgKey key, const char* name, std::span<char> text);
CfgReading<size_t> CfgQueryText(CfgKey key, const char* name, std::span<char> text);

/// A number of `width` bytes: a DWORD whose value fits in them, or a binary value of exactly that size, as the driver
/// writes its numbers. Anything else counts as missing.
std::optional<uint32_t> CfgReadNumber(CfgKey key, const char* name, size_t width = sizeof(uint32_t));
CfgReading<std::optional<uint32_t>> CfgQueryNumber(CfgKey key, const char* name, size_t width = sizeof(uint32_t));

/// Writes a binary value into a key that is open.
bool CfgSetValue(HANDLE key, const char* name, ConstBytes data);
/// The same, creating the missing levels of a path.
bool CfgWriteValue(CfgKey key, const char* name, ConstBytes data);

bool CfgWriteNumber(CfgKey key, const char* name, uint32_t value);

/// The name of the key's first subkey, as CfgReadText gives a string.
size_t CfgFirstSubkey(const char* path, std::span<char> name);
