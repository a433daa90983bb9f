// Setup with a user in front of it.
#include "tests/windows/computer/computer.h"
#include "tools/setup/resource.h"

#include <commctrl.h>

namespace {

class Dialogs : public Computer {
protected:
    static void Agree(Running& setup)
    {
        EXPECT_EQ(setup.Says(IDC_WELCOME_TEXT), "Do you want to install the modem driver?");
        setup.Press(IDOK);
    }
};

TEST_F(Dialogs, CancelChangesNothing)
{
    UseShippedPrograms();
    AddDevice("MODEM", MODEM_CLASS, CORVANE);
    const Snapshot before = TakeSnapshot();
    Running setup("setup.exe", "/S -f2c:\\r.iss");
    EXPECT_EQ(setup.Says(IDC_WELCOME_TEXT), "Do you want to install the modem driver?");
    setup.Press(IDCANCEL);
    EXPECT_EQ(setup.ExitCode(), 0);
    EXPECT_EQ(ChangesSince(before), Lines{});
}

TEST_F(Dialogs, TheResultIsShown)
{
    Running failing("setup.exe", "");
    Agree(failing);
    EXPECT_EQ(failing.Says(IDC_FAILURE_TEXT), "Modem driver failed to install.");
    failing.Press(IDOK);
    EXPECT_EQ(failing.ExitCode(), FAILED_RUN);

    AddDevice("MODEM", MODEM_CLASS, CORVANE);
    Running succeeding("setup.exe", "");
    Agree(succeeding);
    EXPECT_EQ(succeeding.Says(IDC_SUCCESS_TEXT), "Modem driver installed successfully.");
    succeeding.Press(IDOK);
    EXPECT_EQ(succeeding.ExitCode(), 0);
}

TEST_F(Dialogs, ARestartHappensOnlyIfAgreedTo)
{
    AddDevice("MODEM", MODEM_CLASS, CORVANE);
    Options({{"SilentReBoot", "Y"}});
    for (const int button : {IDCANCEL, IDOK}) {
        Running setup("setup.exe", "-s");
        EXPECT_EQ(setup.Says(IDC_RESTART_TEXT), "Before you can use the modem, you must restart your computer.");
        setup.Press(button);
        EXPECT_EQ(setup.ExitCode(), 0);
        EXPECT_EQ(Journal().back() == Format("restart %x", EWX_REBOOT | EWX_FORCE), button == IDOK);
    }
}

// Setup itself is the shipped one here, so that its clock is real.
TEST_F(Dialogs, ProgressShowsDuringThePollAndClosingTheWindowUndoesTheRun)
{
    ASSERT_TRUE(WinCopyFile(Beside("setup.exe"), PACKAGE + "setup.exe"));
    Write(INF + "mdmzqsft.inf");
    Running setup("setup.exe", "");
    Agree(setup);
    EXPECT_EQ(setup.Says(IDC_PROGRESS_TEXT), "Installing Modem Drivers  . . .");
    EXPECT_TRUE(Eventually([] { return Journal() == Lines{"search"}; }));
    EXPECT_GT(SendMessageA(setup.Control(IDC_PROGRESS_BAR), PBM_GETPOS, 0, 0), 0);
    EXPECT_TRUE(WinSamePath(WinKey::Open(WINDOWS_SETUP_KEY)["SourcePath"], PACKAGE));

    PostMessageA(FindWindowA("ModemClass", "Modem"), WM_CLOSE, 0, 0);
    EXPECT_EQ(setup.ExitCode(), 0);
    EXPECT_EQ(Log().back(), "Debug, Setup Failed");
    EXPECT_EQ(WinKey::Open(WINDOWS_SETUP_KEY)["SourcePath"], OLD_SOURCE);
    EXPECT_TRUE(WinExists(INF + "mdmzqsft.inf"));
}

TEST_F(Dialogs, AUserWhoIsNotElevatedIsWarnedBeforeAnythingIsDeleted)
{
    Rig("RIG_NOT_ELEVATED");
    Write(INF + "off.inf", InfText("NoDevice", "Zolvex"));
    Write(SYSTEM + "quarn.sys");
    const Snapshot before = TakeSnapshot();
    for (const auto& [program, code] : {std::pair{"setup.exe", FAILED_RUN}, {"quarndel.exe", 0}}) {
        Running running(program, "-s");
        EXPECT_EQ(running.Says(BOX_TEXT), "You must have administrator privileges to perform this operation.");
        running.Press(IDOK);
        EXPECT_EQ(running.ExitCode(), code);
    }
    EXPECT_EQ(ChangesSince(before), Lines{});
}

} // namespace
