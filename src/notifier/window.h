// The small window framework that the companion is written against.
#pragma once

#include <windows.h>

/// An object that stands for one system window and handles its messages, on the thread that created it.
class CWnd {
public:
    CWnd() = default;
    CWnd(const CWnd&) = delete;
    virtual ~CWnd() { DestroyWindow(); }

    /// Null while there is no system window.
    HWND Handle() const { return window; }

    /// `windowClass` is a system control's, or the result of AfxRegisterWndClass.
    bool CreateEx(DWORD extendedStyle, const char* windowClass, const char* title, DWORD style, SIZE size = {},
                  HWND parent = nullptr);
    void DestroyWindow();

    void ShowWindow(int command) const { ::ShowWindow(window, command); }
    void EnableWindow(BOOL enable) const { ::EnableWindow(window, enable); }
    void CenterWindow() const;

protected:
    /// Answers whether it has dealt with the message.
    virtual bool OnWndMsg(UINT /*message*/, WPARAM, LPARAM) { return false; }

    /// Hands a message to the object that `handle` belongs to; `created` is that object while its window is being made.
    static bool Route(HWND handle, CWnd* created, UINT message, WPARAM first, LPARAM second);

private:
    friend const char* AfxRegisterWndClass(HICON icon);
    static LRESULT CALLBACK WindowProc(HWND handle, UINT message, WPARAM first, LPARAM second);

    HWND window = nullptr;
};

/// A class without style, cursor or background, whose windows send their messages to their CWnd.
const char* AfxRegisterWndClass(HICON icon = nullptr);

class CDialog : public CWnd {
public:
    CDialog(int templateId, HWND parentWindow) : resource(templateId), parent(parentWindow) {}

    /// Returns when the dialog has ended.
    INT_PTR DoModal();

private:
    static INT_PTR CALLBACK DialogProc(HWND handle, UINT message, WPARAM first, LPARAM second);

    int resource;
    HWND parent;
};

inline void NtfBringToFront(HWND window)
{
    SetForegroundWindow(window);
}
