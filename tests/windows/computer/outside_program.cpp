// Stands for every program that a package may carry but the product does not build: it notes its command line and
// ends with the code in OUTSIDE_EXIT_CODE. Given "service" or "stubborn" it is a service that does or does not stop.
#include "tests/windows/computer/journal.h"

namespace {

SERVICE_STATUS_HANDLE handle;
SERVICE_STATUS status{SERVICE_WIN32_OWN_PROCESS, SERVICE_RUNNING};

void WINAPI OnControl(DWORD control)
{
    if (control == SERVICE_CONTROL_STOP)
        status.dwCurrentState = SERVICE_STOPPED;
    SetServiceStatus(handle, &status);
}

void WINAPI ServiceMain(DWORD, char** arguments)
{
    handle = RegisterServiceCtrlHandlerA(arguments[0], OnControl);
    SetServiceStatus(handle, &status);
}

} // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, char* commandLine, int)
{
    if (const std::string role = commandLine; role == "service" || role == "stubborn") {
        status.dwControlsAccepted = role == "service" ? SERVICE_ACCEPT_STOP : 0;
        const SERVICE_TABLE_ENTRYA services[] = {{commandLine, ServiceMain}, {}};
        return !StartServiceCtrlDispatcherA(services);
    }
    Note(GetCommandLineA());
    const char* code = std::getenv("OUTSIDE_EXIT_CODE");
    return code ? std::atoi(code) : 0;
}
