#include "notifier/ui_manager.h"

#include "notifier/trace_log.h"

namespace {

void Present(const CWnd& popup, HWND order)
{
    constexpr int CORNER = 10;
    NtfBringToFront(popup.Handle());
    SetWindowPos(popup.Handle(), order, CORNER, CORNER, 0, 0, SWP_NOSIZE | SWP_SHOWWINDOW);
    popup.ShowWindow(SW_SHOW);
}

} // namespace

std::string NtfLoadString(UINT id)
{
    char text[4096];
    return {text, static_cast<size_t>(LoadStringA(GetModuleHandleA(nullptr), id, text, sizeof text))};
}

bool NtfUiManager::Create(NtfUiOwner* owner, const char* title)
try {
    if (!singleton)
        singleton = new NtfUiManager(owner, title);
    return IsCreated();
} catch (const std::exception&) {
    return false;
}

bool NtfUiManager::Destroy()
{
    delete singleton;
    singleton = nullptr;
    return !IsCreated();
}

NtfUiManager::NtfUiManager(NtfUiOwner* owner, const char* title)
    : holder(std::in_place, title), infoPopup(owner), popup2(owner)
{
    for (int number = 1; number <= DIALOGS; ++number)
        workers[number - 1] = std::make_shared<NtfDialogWorker>(number, owner);
    infoPopup.Create();
    popup2.Create();
}

NtfUiManager::~NtfUiManager()
{
    holder.reset();
    for (int number = 1; number <= DIALOGS; ++number) {
        StopDialog(number);
        if (number == HOSTED_DIALOG) {
            HidePopup2();
            ClosePopup1();
        }
    }
}

void NtfUiManager::NotifyDialog3()
{
    NtfTrace("Notifying dialog %d", HOSTED_DIALOG);
    Worker(HOSTED_DIALOG).Post(NtfDialog::REFRESH);
}

void NtfUiManager::ShowPopup1(int first, int second, int controlState)
{
    NtfTrace("Showing popup %d", 1);
    infoPopup.SetCtrlState(controlState);
    infoPopup.SetValues(first, second);
    Present(infoPopup, HWND_TOPMOST);
}

void NtfUiManager::ClosePopup1()
{
    NtfTrace("Hiding popup %d", 1);
    infoPopup.ShowWindow(SW_HIDE);
}

void NtfUiManager::ShowPopup2()
{
    NtfTrace("Showing popup %d", 2);
    popup2.shown = true;
    Present(popup2, HWND_TOP);
    popup2.EnableWindow(true);
}

void NtfUiManager::HidePopup2()
{
    NtfTrace("Hiding popup %d", 2);
    popup2.shown = false;
    popup2.ShowWindow(SW_HIDE);
}

bool NtfUiManager::ShowMessageText(const char* text, const char* caption, UINT type)
{
    NtfTrace("Notice: %s", text);
    return holder && holder->ShowBox(text, caption, type);
}

bool NtfUiManager::ShowMessageById(UINT textId, UINT captionId, UINT type)
{
    return ShowMessageText(NtfLoadString(textId).c_str(), NtfLoadString(captionId).c_str(), type);
}
