// A service, as its installer handles it.
#include "win/services.h"

namespace {

constexpr DWORD PATIENCE_MS = 10000;
constexpr DWORD POLL_MS = 50;

bool Await(auto done)
{
    for (const DWORD start = GetTickCount(); !done(); Sleep(POLL_MS))
        if (GetTickCount() - start >= PATIENCE_MS)
            return false;
    return true;
}

} // namespace

WinService::WinService(const char* serviceName, DWORD access)
    : name(serviceName),
      manager(
          OpenSCManagerA(nullptr, nullptr, access == SERVICE_ALL_ACCESS ? SC_MANAGER_ALL_ACCESS : SC_MANAGER_CONNECT)),
      service(manager ? OpenServiceA(manager.get(), name, access) : nullptr)
{}

bool WinService::Create(const char* displayName, const std::string& command)
{
    service.reset(CreateServiceA(manager.get(), name, displayName, SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                                 SERVICE_AUTO_START, SERVICE_ERROR_NORMAL, command.c_str(), nullptr, nullptr, nullptr,
                                 nullptr, nullptr));
    return service != nullptr;
}

bool WinService::Start() const
{
    return service && StartServiceA(service.get(), 0, nullptr);
}

bool WinService::Stop() const
{
    if (!service)
        return false;
    // A service that is still starting refuses every control.
    Await([&] { return State() != SERVICE_START_PENDING; });
    SERVICE_STATUS status;
    if (ControlService(service.get(), SERVICE_CONTROL_STOP, &status) || State() == SERVICE_STOP_PENDING)
        Await([&] { return State() == SERVICE_STOPPED; });
    return State() == SERVICE_STOPPED;
}

bool WinService::Delete()
{
    const bool stopped = Stop();
    const bool marked = service && DeleteService(service.get());
    service.reset();
    if (stopped && marked)
        Await([&] { return !WinServiceHandle(OpenServiceA(manager.get(), name, SERVICE_QUERY_STATUS)); });
    return stopped;
}

DWORD WinService::State() const
{
    SERVICE_STATUS status;
    return service && QueryServiceStatus(service.get(), &status) ? status.dwCurrentState : 0;
}
