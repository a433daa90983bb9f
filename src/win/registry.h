// Registry keys, as a program sees them that must run on every Windows and in either width.
#pragma once

#include "win/handle.h"
#include "win/text.h"

#include <optional>

/// An open key. One that could not be opened is false, holds nothing and accepts nothing.
class WinKey {
public:
    explicit WinKey(HKEY open = nullptr) : key(open) {}

    /// Both try the 64-bit view first and then the program's own, since older systems reject the flag.
    static WinKey Open(const std::string& path, REGSAM access = KEY_READ, HKEY root = HKEY_LOCAL_MACHINE);
    static WinKey Create(const std::string& path);

    explicit operator bool() const { return key != nullptr; }

    /// The value up to its first terminator, whatever its type. Nothing if it is missing or absurdly long.
    std::optional<std::string> Text(const std::string& name) const;

    /// The same, with an empty text in place of nothing.
    std::string operator[](const std::string& name) const { return Text(name).value_or(""); }

    /// Both lists are taken at once, so a walk may delete what it meets.
    std::vector<std::string> Subkeys() const;
    std::vector<std::string> Values() const;

    bool Set(const char* name, const std::string& text) const;
    bool Set(const char* name, DWORD type, std::string_view bytes) const;
    void DeleteValues(Words names) const;

private:
    WinOwned<HKEY, RegCloseKey> key;
};

/// Deletes a key that has no subkeys, from both views: wherever WinKey may have found or made it.
bool WinDeleteKey(const std::string& path, HKEY root = HKEY_LOCAL_MACHINE);

/// Deletes a machine key with all beneath it, as the plain call does on Windows 95, 98 and ME. It gives up at the
/// first key that will not go, and then answers false.
bool WinDeleteKeyTree(const std::string& path);
