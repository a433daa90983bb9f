#include "notifier/message_box.h"

#include <algorithm>

namespace {

/// A quit message ends a box. This exit code tells ours from the application's own, which must stay in the queue.
constexpr int END_BOX_CODE = 0x4E7446;

/// A box that is still opening can lose the quit message, so it is repeated.
constexpr UINT_PTR REPEAT_TIMER = 1;
constexpr UINT REPEAT_MS = 50;

bool PeekQuit(MSG& message, UINT removal)
{
    return PeekMessageA(&message, nullptr, WM_QUIT, WM_QUIT, removal) && message.message == WM_QUIT;
}

void RemoveOwnQuit()
{
    if (MSG quit; PeekQuit(quit, PM_NOREMOVE) && quit.wParam == END_BOX_CODE)
        PeekQuit(quit, PM_REMOVE);
}

std::unique_ptr<NtfMessageBoxRequest> Adopt(LPARAM parameter)
{
    return std::unique_ptr<NtfMessageBoxRequest>(reinterpret_cast<NtfMessageBoxRequest*>(parameter));
}

} // namespace

void NtfMsgBoxWnd::CreateHidden(const char* title)
{
    CreateEx(WS_EX_TRANSPARENT, AfxRegisterWndClass(classIcon), title, WS_POPUPWINDOW);
    ShowWindow(SW_HIDE);
    FinishCreation();
}

bool NtfMsgBoxWnd::PostMessageBox(const char* text, const char* caption, UINT type) const
try {
    auto request = std::make_unique<NtfMessageBoxRequest>(NtfMessageBoxRequest{text, caption, type});
    return Handle() && PostMessageA(Handle(), SHOW_BOX, 0, reinterpret_cast<LPARAM>(request.get())) &&
           request.release();
} catch (const std::bad_alloc&) {
    return false;
}

void NtfMsgBoxWnd::EndOneMessageBox() const
{
    SendMessageA(Handle(), END_BOX, 0, 0);
}

void NtfMsgBoxWnd::CloseAll()
{
    closing = true;
    boxesToEnd = ownBoxes;
    Settle();
}

void NtfMsgBoxWnd::AskInnermostBoxToEnd()
{
    if (MSG quit; !PeekQuit(quit, PM_NOREMOVE))
        PostQuitMessage(END_BOX_CODE);
    SetTimer(Handle(), REPEAT_TIMER, REPEAT_MS, nullptr);
}

/// Takes the next step after a box has closed or has been asked to. Quit messages merge, so they go one at a time.
void NtfMsgBoxWnd::Settle()
{
    KillTimer(Handle(), REPEAT_TIMER);
    if (boxesToEnd > 0) {
        AskInnermostBoxToEnd();
    } else if (closing) {
        for (MSG queued; Handle() && PeekMessageA(&queued, Handle(), SHOW_BOX, SHOW_BOX, PM_NOREMOVE) &&
                         queued.message == SHOW_BOX;) {
            PeekMessageA(&queued, Handle(), SHOW_BOX, SHOW_BOX, PM_REMOVE);
            Adopt(queued.lParam);
        }
        DestroyWindow();
    } else if (ownBoxes == 0) {
        ShowWindow(SW_HIDE);
    }
}

void NtfMsgBoxWnd::ShowRequestedBox(const NtfMessageBoxRequest& request)
{
    const auto keepAlive = shared_from_this();
    ++openBoxCount;
    ++ownBoxes;
    CenterWindow();
    ShowWindow(SW_SHOW);
    MessageBoxA(Handle(), request.text.c_str(), request.caption.c_str(), request.type);
    RemoveOwnQuit();
    --ownBoxes;
    --openBoxCount;
    boxesToEnd = std::max(boxesToEnd - 1, 0);
    Settle();
}

bool NtfMsgBoxWnd::OnWndMsg(UINT message, WPARAM, LPARAM second)
{
    switch (message) {
    case SHOW_BOX:
        if (const auto request = Adopt(second); request && !closing)
            ShowRequestedBox(*request);
        return true;
    case END_BOX: boxesToEnd = std::min(boxesToEnd + 1, ownBoxes); [[fallthrough]];
    case WM_TIMER: Settle(); return true;
    default: return false;
    }
}
