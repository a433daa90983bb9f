// A message box built on the task dialog.
#include "aec/rx48.h"

#include <commctrl.h>

#include <new>
#include <string>

namespace {

template <typename Choice>
struct Rule {
    UINT bits;
    Choice choice;
};

constexpr Rule<int> BUTTONS[] = {
    {MB_RETRYCANCEL, TDCBF_RETRY_BUTTON | TDCBF_CANCEL_BUTTON},
    {MB_YESNOCANCEL, TDCBF_YES_BUTTON | TDCBF_NO_BUTTON | TDCBF_CANCEL_BUTTON},
    {MB_OKCANCEL, TDCBF_OK_BUTTON | TDCBF_CANCEL_BUTTON},
    {MB_YESNO, TDCBF_YES_BUTTON | TDCBF_NO_BUTTON},
    {MB_OK, TDCBF_OK_BUTTON},
};

const Rule<PCWSTR> ICONS[] = {
    {MB_ICONINFORMATION, TD_INFORMATION_ICON},
    {MB_ICONWARNING, TD_WARNING_ICON},
    {MB_ICONERROR, TD_ERROR_ICON},
    {0, nullptr},
};

/// By the first rule whose bits are all set; the last rule has none.
template <typename Choice>
Choice Choose(const Rule<Choice>* rule, UINT type)
{
    while ((type & rule->bits) != rule->bits)
        ++rule;
    return rule->choice;
}

std::wstring FromUtf8(const char* text)
{
    std::wstring wide(text ? MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0) : 0, L'\0');
    if (!wide.empty())
        MultiByteToWideChar(CP_UTF8, 0, text, -1, wide.data(), static_cast<int>(wide.size()));
    return wide;
}

HRESULT CALLBACK TaskDialogCallBackProc(HWND dialog, UINT notification, WPARAM, LPARAM, LONG_PTR)
{
    switch (notification) {
    case TDN_CREATED:
        OutputDebugStringW(L"TaskDialogCallBackProc: TDN_CREATED\n");
        SetWindowPos(dialog, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        break;
    case TDN_BUTTON_CLICKED: OutputDebugStringW(L"TaskDialogCallBackProc: TDN_BUTTON_CLICKED\n"); break;
    case TDN_HYPERLINK_CLICKED: OutputDebugStringW(L"TaskDialogCallBackProc: TDN_HYPERLINK_CLICKED\n"); break;
    case TDN_DESTROYED: OutputDebugStringW(L"TaskDialogCallBackProc: TDN_DESTROYED\n"); break;
    }
    return S_OK;
}

void SetLastErrorFor(HRESULT result)
{
    if (result == E_OUTOFMEMORY)
        SetLastError(ERROR_OUTOFMEMORY);
    else if (result == S_OK || result == E_FAIL || result == E_INVALIDARG)
        SetLastError(result);
}

} // namespace

int fnTDMessage(HWND parent, const char* text, const char* caption, UINT type)
try {
    const std::wstring instruction = FromUtf8(text);
    const std::wstring title = FromUtf8(caption);
    TASKDIALOGCONFIG config{sizeof config, parent};
    config.dwCommonButtons = Choose(BUTTONS, type);
    config.pszWindowTitle = title.c_str();
    config.pszMainIcon = Choose(ICONS, type);
    config.pszMainInstruction = instruction.c_str();
    config.pfCallback = TaskDialogCallBackProc;

    int button = 0;
    const HRESULT result = TaskDialogIndirect(&config, &button, nullptr, nullptr);
    SetLastErrorFor(result);
    return SUCCEEDED(result) ? button : 0;
} catch (const std::bad_alloc&) {
    SetLastErrorFor(E_OUTOFMEMORY);
    return -1;
}
