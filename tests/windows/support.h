// What the tests of Windows programs share.
#pragma once

#include <windows.h>

#include <fstream>
#include <functional>
#include <sstream>

/// Answers whether `done` came true within the time.
inline bool Eventually(const std::function<bool()>& done, DWORD ms = 10000)
{
    for (const DWORD start = GetTickCount(); !done(); Sleep(10))
        if (GetTickCount() - start > ms)
            return false;
    return true;
}

/// The full path of a file in the test program's own folder.
inline std::string Beside(const std::string& name)
{
    char own[MAX_PATH];
    const std::string path(own, GetModuleFileNameA(nullptr, own, MAX_PATH));
    return path.substr(0, path.rfind('\\') + 1) + name;
}

inline std::string Contents(const std::string& path)
{
    std::ostringstream contents;
    contents << std::ifstream(path, std::ios::binary).rdbuf();
    return contents.str();
}
