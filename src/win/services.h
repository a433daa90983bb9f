// A service, as its installer handles it.
#pragma once

#include "win/handle.h"

/// False if the service cannot be opened; GetLastError then tells why, and every request is refused.
class WinService {
public:
    explicit WinService(const char* serviceName, DWORD access = SERVICE_ALL_ACCESS);

    explicit operator bool() const { return service != nullptr; }
    bool ManagerIsOpen() const { return manager != nullptr; }

    /// Registers a program that runs in a process of its own from every start of the system.
    bool Create(const char* displayName, const std::string& command);

    bool IsRunning() const { return State() == SERVICE_RUNNING; }
    bool Start() const;

    /// Waits some seconds for the service to stop, and answers whether it has.
    bool Stop() const;

    /// Stops and deletes it, and waits some seconds for its name to be free again. Answers whether it stopped: one
    /// that did not goes at the next restart.
    bool Delete();

private:
    DWORD State() const;

    const char* name;
    WinServiceHandle manager;
    WinServiceHandle service;
};
