#include "notifier/window.h"

bool CWnd::Route(HWND handle, CWnd* created, UINT message, WPARAM first, LPARAM second)
{
    if (created) {
        created->window = handle;
        SetWindowLongPtrA(handle, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(created));
    }
    auto* object = reinterpret_cast<CWnd*>(GetWindowLongPtrA(handle, GWLP_USERDATA));
    if (object && message == WM_NCDESTROY)
        object->window = nullptr;
    return object && object->OnWndMsg(message, first, second);
}

LRESULT CALLBACK CWnd::WindowProc(HWND handle, UINT message, WPARAM first, LPARAM second)
{
    void* created = message == WM_NCCREATE ? reinterpret_cast<CREATESTRUCTA*>(second)->lpCreateParams : nullptr;
    return Route(handle, static_cast<CWnd*>(created), message, first, second)
               ? 1
               : DefWindowProcA(handle, message, first, second);
}

const char* AfxRegisterWndClass(HICON icon)
{
    const WNDCLASSA windowClass{.lpfnWndProc = CWnd::WindowProc,
                                .hInstance = GetModuleHandleA(nullptr),
                                .hIcon = icon,
                                .lpszClassName = "QuarnNotifierWindow"};
    RegisterClassA(&windowClass); // Fails harmlessly from the second time on.
    return windowClass.lpszClassName;
}

bool CWnd::CreateEx(DWORD extendedStyle, const char* windowClass, const char* title, DWORD style, SIZE size,
                    HWND parent)
{
    window = CreateWindowExA(extendedStyle, windowClass, title, style, 0, 0, size.cx, size.cy, parent, nullptr,
                             GetModuleHandleA(nullptr), this);
    return window != nullptr;
}

void CWnd::DestroyWindow()
{
    if (!window)
        return;
    // Another thread's window refuses to go, and must then stop calling this object.
    SetWindowLongPtrA(window, GWLP_USERDATA, 0);
    ::DestroyWindow(window);
    window = nullptr;
}

void CWnd::CenterWindow() const
{
    RECT own{};
    GetWindowRect(window, &own);
    const int x = (GetSystemMetrics(SM_CXSCREEN) - (own.right - own.left)) / 2;
    const int y = (GetSystemMetrics(SM_CYSCREEN) - (own.bottom - own.top)) / 2;
    SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

INT_PTR CDialog::DoModal()
{
    return DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(resource), parent, DialogProc,
                           reinterpret_cast<LPARAM>(static_cast<CWnd*>(this)));
}

INT_PTR CALLBACK CDialog::DialogProc(HWND handle, UINT message, WPARAM first, LPARAM second)
{
    if (Route(handle, message == WM_INITDIALOG ? reinterpret_cast<CWnd*>(second) : nullptr, message, first, second))
        return true;
    const bool dismissed = message == WM_COMMAND && (LOWORD(first) == IDOK || LOWORD(first) == IDCANCEL);
    return dismissed && EndDialog(handle, LOWORD(first));
}
