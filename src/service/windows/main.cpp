// The audio service as the service control manager sees it.
#include "service/windows/windows_host.h"
#include "service/worker.h"
#include "win/thread.h"

namespace {

char serviceName[] = "NorvaModemAudio";

SERVICE_STATUS_HANDLE statusHandle;
WinLock statusLock;
SERVICE_STATUS status{SERVICE_WIN32_OWN_PROCESS, SERVICE_START_PENDING, SERVICE_ACCEPT_STOP};

/// Made before the control handler is registered, so that no STOP can miss it.
SvcWorker& Worker()
{
    static SvcWorker worker(SvcWindowsHost());
    return worker;
}

/// Without a state it repeats the last one. Nothing follows "stopped".
void ReportState(std::optional<DWORD> state = {})
{
    const std::lock_guard guard(statusLock);
    if (status.dwCurrentState == SERVICE_STOPPED)
        return;
    status.dwCurrentState = state.value_or(status.dwCurrentState);
    SetServiceStatus(statusHandle, &status);
}

void WINAPI SvcControlHandler(DWORD control)
{
    switch (control) {
    case SERVICE_CONTROL_STOP:
        ReportState(SERVICE_STOP_PENDING);
        Worker().Stop();
        break;
    case SERVICE_CONTROL_PAUSE: ReportState(SERVICE_PAUSED); break;
    case SERVICE_CONTROL_CONTINUE: ReportState(SERVICE_RUNNING); break;
    default: ReportState();
    }
}

void WINAPI SvcServiceMain(DWORD, char**)
{
    SvcWorker& worker = Worker();
    statusHandle = RegisterServiceCtrlHandlerA(serviceName, SvcControlHandler);
    if (!statusHandle)
        return;
    ReportState(SERVICE_RUNNING);
    worker.NorvaMsgMain();
    ReportState(SERVICE_STOPPED);
}

int SvcMain()
{
    const SERVICE_TABLE_ENTRYA services[] = {{serviceName, SvcServiceMain}, {}};
    StartServiceCtrlDispatcherA(services);
    return 0;
}

} // namespace

int main()
{
    return SvcMain();
}
