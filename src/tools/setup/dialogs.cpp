// Setup's windows, and the one loop that serves them.
#include "tools/setup/dialogs.h"

#include "tools/common/computer.h"
#include "tools/setup/resource.h"

#include <commctrl.h>

namespace {

constexpr int PROGRESS_STEPS = 40;
constexpr int LAST_ORDINARY_STEP = 38;

HWND mainWindow;
HWND progressDialog;
int progress;

/// What a dialog says, and in which control.
struct Wording {
    int control;
    std::string text;
};

LRESULT CALLBACK SetupMainWndProc(HWND window, UINT message, WPARAM first, LPARAM second)
{
    if (message == WM_DESTROY)
        PostQuitMessage(0);
    return DefWindowProcA(window, message, first, second);
}

INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM first, LPARAM second)
{
    if (message == WM_INITDIALOG) {
        const Wording& wording = *reinterpret_cast<const Wording*>(second);
        SetDlgItemTextA(dialog, wording.control, wording.text.c_str());
        SetDlgItemTextA(dialog, IDOK, WinLoadText(IDS_OK).c_str());
        SetDlgItemTextA(dialog, IDCANCEL, WinLoadText(IDS_CANCEL).c_str());
        return TRUE;
    }
    const int button = LOWORD(first);
    if (message != WM_COMMAND || (button != IDOK && button != IDCANCEL))
        return FALSE;
    if (dialog == progressDialog)
        SetupCloseProgress();
    else
        EndDialog(dialog, button);
    return TRUE;
}

/// Answers whether it was closed with OK.
bool ShowDialog(int dialog, const Wording& wording)
{
    return DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(dialog), mainWindow, DialogProc,
                           reinterpret_cast<LPARAM>(&wording)) == IDOK;
}

void SetProgress(int steps)
{
    progress = std::min(steps, PROGRESS_STEPS);
    SendDlgItemMessageA(progressDialog, IDC_PROGRESS_BAR, PBM_SETPOS, progress, 0);
    // No messages are fetched while the installation works.
    RedrawWindow(progressDialog, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
}

} // namespace

void SetupCreateMainWindow()
{
    const WNDCLASSA windowClass = {.style = CS_HREDRAW | CS_VREDRAW,
                                   .lpfnWndProc = SetupMainWndProc,
                                   .hInstance = GetModuleHandleA(nullptr),
                                   .hIcon = LoadIcon(nullptr, IDI_APPLICATION),
                                   .hCursor = LoadCursor(nullptr, IDC_ARROW),
                                   .hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)),
                                   .lpszClassName = "ModemClass"};
    RegisterClassA(&windowClass);
    mainWindow = CreateWindowA(windowClass.lpszClassName, "Modem", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                               CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, windowClass.hInstance, nullptr);
}

bool SetupAskToInstall(const SetupRun& run)
{
    return ShowDialog(IDD_WELCOME, {IDC_WELCOME_TEXT,
                                    WinLoadText(run.options.installMohOnly ? IDS_INSTALL_MOH : IDS_INSTALL_DRIVER)});
}

void SetupShowResult(const SetupRun& run, bool succeeded)
{
    const bool moh = run.options.installMohOnly;
    if (succeeded)
        ShowDialog(IDD_SUCCESS, {IDC_SUCCESS_TEXT, WinLoadText(moh ? IDS_MOH_INSTALLED : IDS_DRIVER_INSTALLED)});
    else
        ShowDialog(IDD_FAILURE, {IDC_FAILURE_TEXT, WinLoadText(moh ? IDS_MOH_FAILED : IDS_DRIVER_FAILED)});
}

void SetupOfferRestart(const SetupRun& run)
{
    const std::string text =
        run.restartFirst
            ? "Please restart your computer and run setup again, the modem driver was not installed correctly."
            : WinLoadText(IDS_MUST_RESTART);
    // The offer stands for as long as the restart cannot be asked for.
    while (ShowDialog(IDD_RESTART, {IDC_RESTART_TEXT, text}) && !WinRestart(EWX_FORCE)) {
    }
}

bool SetupCheckAdministrator()
{
    const bool administrator = SetupIsAdministrator();
    if (!administrator)
        MessageBoxA(nullptr, WinLoadText(IDS_NOT_ADMINISTRATOR).c_str(), nullptr, MB_ICONWARNING);
    return administrator;
}

void SetupOpenProgress()
{
    InitCommonControls();
    const Wording wording{IDC_PROGRESS_TEXT, WinLoadText(IDS_INSTALLING) + "  . . ."};
    progressDialog = CreateDialogParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_PROGRESS), mainWindow,
                                        DialogProc, reinterpret_cast<LPARAM>(&wording));
    SendDlgItemMessageA(progressDialog, IDC_PROGRESS_BAR, PBM_SETRANGE, 0, MAKELPARAM(0, PROGRESS_STEPS));
    ShowWindow(progressDialog, SW_SHOW);
    SetupAdvanceProgress(0);
}

void SetupCloseProgress()
{
    if (progressDialog)
        DestroyWindow(progressDialog);
    progressDialog = nullptr;
}

void SetupAdvanceProgress(int steps)
{
    if (progressDialog && progress < LAST_ORDINARY_STEP)
        SetProgress(progress + steps);
}

void SetupCompleteProgress()
{
    if (progressDialog)
        SetProgress(PROGRESS_STEPS);
}

SetupPollResult SetupPoll(UINT periodMs, UINT limitMs, const std::function<bool()>& found)
{
    const UINT_PTR timer = SetTimer(nullptr, 0, periodMs, nullptr);
    std::optional<SetupPollResult> result;
    if (!timer)
        result = SetupPollResult::EXPIRED;
    for (UINT elapsedMs = 0; !result;) {
        MSG message;
        if (GetMessageA(&message, nullptr, 0, 0) <= 0) {
            result = SetupPollResult::CLOSED;
        } else if (message.message == WM_TIMER && !message.hwnd && message.wParam == timer) {
            if (found())
                result = SetupPollResult::FOUND;
            else if ((elapsedMs += periodMs) >= limitMs)
                result = SetupPollResult::EXPIRED;
        } else if (!progressDialog || !IsDialogMessageA(progressDialog, &message)) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
    }
    KillTimer(nullptr, timer);
    return *result;
}
