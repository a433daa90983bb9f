// Paths, files and folders.
#include "win/files.h"

namespace {

constexpr size_t ROOT_LENGTH = 3;

/// For the functions that fill a buffer and return the length, or the room needed if it is too small.
std::string PathFrom(auto fill)
{
    char path[MAX_PATH];
    const DWORD length = fill(path, MAX_PATH);
    return std::string(path, length < MAX_PATH ? length : 0);
}

std::string Canonical(const std::string& path)
{
    const std::string full =
        PathFrom([&](char* out, DWORD size) { return GetFullPathNameA(path.c_str(), size, out, nullptr); });
    return Upper(WinJoin(WinShortPath(full), ""));
}

/// In a double-byte code page a character's second byte may look like a backslash.
size_t LastBackslash(const std::string& path)
{
    size_t last = path.npos;
    for (const char* at = path.c_str(); *at; at = CharNextA(at))
        if (*at == '\\')
            last = at - path.c_str();
    return last;
}

void MakeWritable(const std::string& path)
{
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
}

} // namespace

std::string WinJoin(const std::string& folder, const std::string& name)
{
    const bool separated = folder.empty() || LastBackslash(folder) == folder.size() - 1;
    return separated ? folder + name : folder + '\\' + name;
}

std::string WinParent(const std::string& path)
{
    const size_t last = LastBackslash(path);
    return last == path.npos ? "" : path.substr(0, last == ROOT_LENGTH - 1 ? ROOT_LENGTH : last);
}

std::string WinDriveOf(const std::string& path)
{
    return path.substr(0, 1) + ":\\";
}

std::string WinShortPath(const std::string& path)
{
    const std::string brief =
        PathFrom([&](char* out, DWORD size) { return GetShortPathNameA(path.c_str(), out, size); });
    return brief.empty() ? path : brief;
}

bool WinSamePath(const std::string& a, const std::string& b)
{
    return Canonical(a) == Canonical(b);
}

std::string WinOwnFolder()
{
    return WinParent(PathFrom([](char* out, DWORD size) { return GetModuleFileNameA(nullptr, out, size); }));
}

std::string WinCurrentFolder()
{
    return PathFrom([](char* out, DWORD size) { return GetCurrentDirectoryA(size, out); });
}

std::string WinWindowsFolder()
{
    return PathFrom(GetWindowsDirectoryA);
}

std::string WinSystemFolder()
{
    return PathFrom(GetSystemDirectoryA);
}

bool WinExists(const std::string& path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::vector<std::string> WinFindFiles(const std::string& folder, const std::string& pattern)
{
    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    const HANDLE search = FindFirstFileA(WinJoin(folder, pattern).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return names;
    const WinOwned<HANDLE, FindClose> owner(search);
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            names.push_back(found.cFileName);
    } while (FindNextFileA(search, &found));
    return names;
}

WinHandle WinOpenFile(const std::string& path)
{
    return WinFileHandle(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                     OPEN_EXISTING, 0, nullptr));
}

WinHandle WinCreateFile(const std::string& path)
{
    return WinFileHandle(CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_ARCHIVE, nullptr));
}

std::optional<std::string> WinReadAll(const WinHandle& file)
{
    std::string bytes;
    char block[4096];
    for (DWORD count; file && ReadFile(file.get(), block, sizeof block, &count, nullptr); bytes.append(block, count))
        if (count == 0)
            return bytes;
    return std::nullopt;
}

bool WinWrite(const WinHandle& file, std::string_view bytes)
{
    DWORD count;
    return file && WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &count, nullptr) &&
           count == bytes.size();
}

bool WinCopyFile(const std::string& from, const std::string& to)
{
    MakeWritable(to);
    const bool copied = CopyFileA(from.c_str(), to.c_str(), FALSE);
    MakeWritable(to);
    return copied;
}

bool WinDeleteFile(const std::string& path)
{
    MakeWritable(path);
    return DeleteFileA(path.c_str());
}

bool WinRemoveEmptyFolder(const std::string& path)
{
    MakeWritable(path);
    return RemoveDirectoryA(path.c_str());
}

int WinDeleteFiles(const std::string& folder, Words patterns)
{
    int deleted = 0;
    for (const char* pattern : patterns)
        for (const std::string& name : WinFindFiles(folder, pattern))
            deleted += WinDeleteFile(WinJoin(folder, name));
    return deleted;
}

std::string WinIni::Value(const std::string& section, const std::string& key, size_t maxLength) const
{
    std::string value(maxLength + 1, '\0');
    value.resize(GetPrivateProfileStringA(section.c_str(), key.c_str(), "", value.data(),
                                          static_cast<DWORD>(value.size()), path.c_str()));
    return value;
}

std::vector<WinIni::Entry> WinIni::Section(const std::string& section) const
{
    char keys[4096];
    const DWORD length = GetPrivateProfileStringA(section.c_str(), nullptr, "", keys, sizeof keys, path.c_str());
    std::vector<Entry> entries;
    for (const std::string& key : Split({keys, length}, {"", 1}))
        entries.push_back({key, Value(section, key)});
    return entries;
}
