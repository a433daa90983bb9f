// Owners of Windows handles.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <type_traits>

template <auto Close>
struct WinCloser {
    void operator()(auto handle) const { Close(handle); }
};

/// Owns a handle of type `Handle` that `Close` releases; empty when null.
template <typename Handle, auto Close>
using WinOwned = std::unique_ptr<std::remove_pointer_t<Handle>, WinCloser<Close>>;

using WinHandle = WinOwned<HANDLE, CloseHandle>;
using WinLibrary = WinOwned<HMODULE, FreeLibrary>;
using WinServiceHandle = WinOwned<SC_HANDLE, CloseServiceHandle>;

/// For the functions that fail with INVALID_HANDLE_VALUE.
inline WinHandle WinFileHandle(HANDLE handle)
{
    return WinHandle(handle == INVALID_HANDLE_VALUE ? nullptr : handle);
}

/// Loads a library from the system folder and from nowhere else.
inline WinLibrary WinLoadSystemLibrary(const char* name)
{
    char folder[MAX_PATH];
    const UINT length = GetSystemDirectoryA(folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return nullptr;
    return WinLibrary(LoadLibraryA((std::string(folder) + '\\' + name).c_str()));
}

/// Null if the library is not loaded or lacks the export.
template <typename Function>
Function* WinExport(const WinLibrary& library, const char* name)
{
    return reinterpret_cast<Function*>(
        reinterpret_cast<void*>(library ? GetProcAddress(library.get(), name) : nullptr));
}
