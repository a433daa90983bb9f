// The owner, the popups and the dialogs. They have no content: only what the UI manager relies on.
#pragma once

#include "notifier/resource.h"
#include "notifier/window.h"

#include <functional>
#include <string>

#pragma pack(push, 1)
class NtfUiOwner {
public:
    explicit NtfUiOwner(CWnd* host = nullptr) : hostWnd(host) {}

    bool HasHostWnd() const { return hostWnd != nullptr; }
    CWnd* GetHostWnd() const { return hostWnd; }

private:
    CWnd* hostWnd;
};
#pragma pack(pop)

class NtfPopup : public CWnd {
public:
    explicit NtfPopup(NtfUiOwner* uiOwner) : owner(uiOwner) {}

    void Create() { CreateEx(WS_EX_TOOLWINDOW, AfxRegisterWndClass(), "", WS_POPUPWINDOW, POPUP_SIZE); }

    NtfUiOwner* const owner;

protected:
    static constexpr SIZE POPUP_SIZE{200, 60};
};

class NtfInfoPopup : public NtfPopup {
public:
    using NtfPopup::NtfPopup;

    void Create()
    {
        NtfPopup::Create();
        stateCtrl.CreateEx(0, "STATIC", "", WS_CHILD | WS_VISIBLE, POPUP_SIZE, Handle());
    }

    void SetCtrlState(int state) const { stateCtrl.EnableWindow(state); }

    void SetValues(int first, int second) const
    {
        SetWindowTextA(stateCtrl.Handle(), (std::to_string(first) + ' ' + std::to_string(second)).c_str());
    }

private:
    CWnd stateCtrl;
};

class NtfSecondPopup : public NtfPopup {
public:
    using NtfPopup::NtfPopup;

    void SetValue(int value) const { SetWindowTextA(Handle(), std::to_string(value).c_str()); }

    bool shown = false;
};

class NtfDialog : public CDialog {
public:
    static constexpr UINT END_DIALOG = WM_USER + 1;
    /// Makes the dialog draw itself anew.
    static constexpr UINT REFRESH = WM_USER + 2;

    /// `onShown` learns the window when it has been made, and null before it goes.
    NtfDialog(HWND parentWindow, std::function<void(HWND)> onShown)
        : CDialog(IDD_PLAIN, parentWindow), announce(std::move(onShown))
    {}

    NtfUiOwner* owner = nullptr;

private:
    bool OnWndMsg(UINT message, WPARAM, LPARAM) override
    {
        switch (message) {
        case WM_INITDIALOG: announce(Handle()); return true;
        case WM_DESTROY: announce(nullptr); return false;
        case END_DIALOG: return EndDialog(Handle(), IDCANCEL);
        case REFRESH: return InvalidateRect(Handle(), nullptr, true);
        default: return false;
        }
    }

    std::function<void(HWND)> announce;
};
