// Registry keys, as a program sees them that must run on every Windows and in either width.
#include "win/registry.h"

#include "win/files.h"

#include <algorithm>

namespace {

constexpr REGSAM OWN_VIEW = 0;
constexpr REGSAM VIEWS[] = {KEY_WOW64_64KEY, OWN_VIEW};
constexpr DWORD MAX_TEXT = 1024;
constexpr DWORD MAX_NAME = 256;

WinKey OpenIn(REGSAM view, HKEY root, const std::string& path, REGSAM access)
{
    HKEY key;
    return WinKey(RegOpenKeyExA(root, path.c_str(), 0, access | view, &key) == ERROR_SUCCESS ? key : nullptr);
}

bool DeleteIn(REGSAM view, HKEY root, const std::string& path)
{
    if (view == OWN_VIEW)
        return RegDeleteKeyA(root, path.c_str()) == ERROR_SUCCESS;
    // Only the systems that have two views have this function.
    const WinLibrary library = WinLoadSystemLibrary("advapi32.dll");
    const auto deleteKey = WinExport<decltype(RegDeleteKeyExA)>(library, "RegDeleteKeyExA");
    return deleteKey && deleteKey(root, path.c_str(), view, 0) == ERROR_SUCCESS;
}

bool DeleteTreeIn(REGSAM view, const std::string& path)
{
    const auto deleteSubkey = [&](const std::string& name) { return DeleteTreeIn(view, WinJoin(path, name)); };
    const std::vector<std::string> subkeys = OpenIn(view, HKEY_LOCAL_MACHINE, path, KEY_READ).Subkeys();
    return std::ranges::all_of(subkeys, deleteSubkey) && DeleteIn(view, HKEY_LOCAL_MACHINE, path);
}

std::vector<std::string> NamesFrom(auto enumerate)
{
    std::vector<std::string> names;
    for (DWORD index = 0;; ++index) {
        char name[MAX_NAME];
        DWORD size = sizeof name;
        const LSTATUS status = enumerate(index, name, &size, nullptr, nullptr, nullptr, nullptr);
        if (status == ERROR_SUCCESS)
            names.push_back(name);
        else if (status != ERROR_MORE_DATA)
            return names;
    }
}

} // namespace

WinKey WinKey::Open(const std::string& path, REGSAM access, HKEY root)
{
    for (const REGSAM view : VIEWS)
        if (WinKey key = OpenIn(view, root, path, access))
            return key;
    return WinKey();
}

WinKey WinKey::Create(const std::string& path)
{
    for (HKEY key; const REGSAM view : VIEWS)
        if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr, &key,
                            nullptr) == ERROR_SUCCESS)
            return WinKey(key);
    return WinKey();
}

std::optional<std::string> WinKey::Text(const std::string& name) const
{
    BYTE text[MAX_TEXT];
    DWORD size = sizeof text;
    if (!key || RegQueryValueExA(key.get(), name.c_str(), nullptr, nullptr, text, &size) != ERROR_SUCCESS)
        return std::nullopt;
    return std::string(text, std::find(text, text + size, 0));
}

std::vector<std::string> WinKey::Subkeys() const
{
    return NamesFrom([&](auto... arguments) { return RegEnumKeyExA(key.get(), arguments...); });
}

std::vector<std::string> WinKey::Values() const
{
    return NamesFrom([&](auto... arguments) { return RegEnumValueA(key.get(), arguments...); });
}

bool WinKey::Set(const char* name, const std::string& text) const
{
    return Set(name, REG_SZ, {text.c_str(), text.size() + 1});
}

bool WinKey::Set(const char* name, DWORD type, std::string_view bytes) const
{
    return key && RegSetValueExA(key.get(), name, 0, type, reinterpret_cast<const BYTE*>(bytes.data()),
                                 static_cast<DWORD>(bytes.size())) == ERROR_SUCCESS;
}

void WinKey::DeleteValues(Words names) const
{
    for (const char* name : names)
        RegDeleteValueA(key.get(), name);
}

bool WinDeleteKey(const std::string& path, HKEY root)
{
    return std::ranges::count_if(VIEWS, [&](REGSAM view) { return DeleteIn(view, root, path); }) > 0;
}

bool WinDeleteKeyTree(const std::string& path)
{
    return std::ranges::count_if(VIEWS, [&](REGSAM view) { return DeleteTreeIn(view, path); }) > 0;
}
