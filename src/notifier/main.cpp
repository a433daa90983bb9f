// The notification companion: it keeps a UI manager and serves its messages until it is told to quit.
#include "notifier/trace_log.h"
#include "notifier/ui_manager.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, char*, int)
{
    NtfTraceLog::Create();
    NtfUiOwner owner;
    const bool created = NtfUiManager::Create(&owner, NtfLoadString(IDS_TITLE).c_str());
    for (MSG message; created && GetMessageA(&message, nullptr, 0, 0) > 0;) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    NtfUiManager::Destroy();
    NtfTraceLog::Destroy();
    return created ? 0 : 1;
}
