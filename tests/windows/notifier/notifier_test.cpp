#include "notifier/trace_log.h"
#include "notifier/ui_manager.h"
#include "tests/windows/support.h"

#include <gtest/gtest.h>

#include <regex>
#include <utility>

namespace {

constexpr const char* DIALOG_CLASS = "#32770";
constexpr const char* TITLE = "QEL Tarvelink";

std::vector<HWND> Dialogs()
{
    std::vector<HWND> found;
    for (HWND window = nullptr; (window = FindWindowExA(nullptr, window, DIALOG_CLASS, nullptr));)
        if (IsWindowVisible(window))
            found.push_back(window);
    return found;
}

/// Runs the message loop, and `step` every few milliseconds even inside a message box, until it answers true.
/// False if a quit message got through to the loop.
bool Pump(std::function<bool()> step)
{
    static std::function<bool()> current;
    static bool done;
    current = std::move(step);
    done = false;
    const UINT_PTR timer = SetTimer(nullptr, 0, 20, [](HWND, UINT, UINT_PTR, DWORD) { done = done || current(); });
    MSG message;
    while (!done && GetMessageA(&message, nullptr, 0, 0))
        DispatchMessageA(&message);
    KillTimer(nullptr, timer);
    return done && !(PeekMessageA(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) && message.message == WM_QUIT);
}

struct UiManager : testing::Test {
    UiManager() { EXPECT_TRUE(NtfUiManager::Create(&owner, "notices")); }
    ~UiManager() override { EXPECT_TRUE(NtfUiManager::Destroy()); }

    static void PostFromOtherThreads(int notices)
    {
        for (int i = 0; i < notices; ++i)
            WaitForSingleObject(WinStartThread([] {
                                    EXPECT_TRUE(NtfUiManager::Get()->ShowMessageText("100%s", "notice", MB_OK));
                                }).get(),
                                INFINITE);
    }

    NtfUiOwner owner;
};

TEST_F(UiManager, DestroyEndsNestedNoticesAndTheLoopSurvives)
{
    PostFromOtherThreads(3);
    EXPECT_TRUE(Pump([] {
        if (NtfMsgBoxWnd::GetOpenBoxCount() == 3 && NtfUiManager::IsCreated())
            NtfUiManager::Destroy();
        return !NtfUiManager::IsCreated() && NtfMsgBoxWnd::GetOpenBoxCount() == 0;
    }));
    EXPECT_FALSE(FindWindowA(nullptr, "notices"));
    EXPECT_TRUE(Dialogs().empty());
}

TEST_F(UiManager, NoticesEndOneByOneAndKeepTheApplicationsOwnQuit)
{
    const HWND window = FindWindowA(nullptr, "notices");
    PostFromOtherThreads(2);
    bool oneEnded = false;
    EXPECT_FALSE(Pump([&] {
        const int open = NtfMsgBoxWnd::GetOpenBoxCount();
        if (open == 2 && !std::exchange(oneEnded, true))
            SendMessageA(window, NtfMsgBoxWnd::END_BOX, 0, 0);
        else if (open == 1 && oneEnded)
            PostQuitMessage(0);
        return false;
    }));
    EXPECT_EQ(NtfMsgBoxWnd::GetOpenBoxCount(), 0);
    EXPECT_FALSE(IsWindowVisible(window));
}

TEST_F(UiManager, TwoStartsOfAWorkerGiveOneDialog)
{
    NtfUiManager& manager = *NtfUiManager::Get();
    for (int number = 1; number <= NtfUiManager::DIALOGS; ++number) {
        manager.StartDialog(number);
        manager.StartDialog(number);
        EXPECT_TRUE(Eventually([] { return !Dialogs().empty(); }));
        Sleep(100);
        EXPECT_EQ(Dialogs().size(), 1u);
        manager.StopDialog(number);
        EXPECT_FALSE(manager.IsDialogBusy(number));
    }
}

TEST_F(UiManager, DestroyRightAfterStartEndsEveryDialog)
{
    for (int number = 1; number <= NtfUiManager::DIALOGS; ++number)
        NtfUiManager::Get()->StartDialog(number);
    const DWORD start = GetTickCount();
    NtfUiManager::Destroy();
    EXPECT_LT(GetTickCount() - start, 9000u);
    EXPECT_TRUE(Dialogs().empty());
}

TEST_F(UiManager, ADeafDialogCostsTenSecondsAndOutlivesTheManager)
{
    NtfUiManager::Get()->StartDialog(2);
    ASSERT_TRUE(Eventually([] { return !Dialogs().empty(); }));
    const HWND dialog = Dialogs().front();
    const LONG_PTR hearing = SetWindowLongPtrA(dialog, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(DefWindowProcA));
    const DWORD start = GetTickCount();
    NtfUiManager::Destroy();
    EXPECT_NEAR(GetTickCount() - start, 11000, 1100);

    SetWindowLongPtrA(dialog, GWLP_WNDPROC, hearing);
    PostMessageA(dialog, NtfDialog::END_DIALOG, 0, 0);
    EXPECT_TRUE(Eventually([&] { return !IsWindow(dialog); }));
}

TEST_F(UiManager, TheThirdDialogBelongsToTheHostWindow)
{
    CWnd host, child;
    host.CreateEx(0, AfxRegisterWndClass(), "host", WS_POPUPWINDOW);
    child.CreateEx(0, "STATIC", "", WS_CHILD, {}, host.Handle());
    NtfUiOwner hosting(&host);
    NtfUiManager::Destroy();
    NtfUiManager::Create(&hosting, "notices");
    NtfUiManager::Get()->StartDialog(HOSTED_DIALOG);
    Pump([] { return !Dialogs().empty(); });
    EXPECT_EQ(GetWindow(Dialogs().front(), GW_OWNER), host.Handle());
    NtfUiManager::Get()->StopDialog(HOSTED_DIALOG);
    EXPECT_FALSE(NtfUiManager::Get()->IsDialogBusy(HOSTED_DIALOG));
    NtfUiManager::Destroy();
}

TEST(TraceLog, AppendsWholeLinesFromManyThreadsAndLosesThoseOfALockedFile)
{
    const char* path = "C:\\trace.log";
    std::ofstream(path, std::ios::binary) << "earlier\r\n";
    ASSERT_TRUE(NtfTraceLog::Create());
    NtfTraceLog::Instance()->SetLogFile(path);
    NtfTrace("%s", "off");
    NtfTraceLog::Instance()->SetOutputs(NtfTraceLog::LOG_FILE);
    {
        const WinHandle locked(CreateFileA(path, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        NtfTrace("%s", "lost");
    }
    std::vector<WinHandle> threads;
    for (int thread = 0; thread < 4; ++thread)
        threads.push_back(WinStartThread([] {
            for (int line = 0; line < 50; ++line)
                NtfTrace("line %02d\n\n", line);
        }));
    for (const WinHandle& thread : threads)
        WaitForSingleObject(thread.get(), INFINITE);
    EXPECT_TRUE(NtfTraceLog::Destroy());

    const std::regex line(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d line \d\d\r\n)");
    EXPECT_EQ(std::regex_replace(Contents(path), line, "."), "earlier\r\n" + std::string(200, '.'));
}

TEST(Notifier, RunsUntilItIsToldToQuit)
{
    STARTUPINFOA startup{sizeof startup};
    PROCESS_INFORMATION process;
    ASSERT_TRUE(CreateProcessA(Beside("notifier.exe").c_str(), nullptr, nullptr, nullptr, false, 0, nullptr, nullptr,
                               &startup, &process));
    ASSERT_TRUE(Eventually([] { return FindWindowA(nullptr, TITLE) != nullptr; }));
    PostThreadMessageA(process.dwThreadId, WM_QUIT, 0, 0);
    DWORD code = STILL_ACTIVE;
    Eventually([&] { return GetExitCodeProcess(process.hProcess, &code) && code != STILL_ACTIVE; });
    EXPECT_EQ(code, 0u);
}

} // namespace
