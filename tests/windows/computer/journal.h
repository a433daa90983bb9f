// The file in which the rig and the outside programs note what was asked of them, a line each.
#pragma once

#include <windows.h>

#include <string>

inline constexpr const char* JOURNAL = "C:\\journal.txt";

inline void Note(std::string line)
{
    line += '\n';
    const HANDLE file =
        CreateFileA(JOURNAL, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS, 0, nullptr);
    DWORD written;
    WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    CloseHandle(file);
}
