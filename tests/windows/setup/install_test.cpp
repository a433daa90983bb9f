// Silent installations on Windows 2000 and later.
#include "tests/windows/computer/computer.h"

namespace {

const std::string RESPONSE = "[Application]\r\nName=setup.exe\r\nVersion=2.7.5.0\r\nCompany=QEL Corporation\r\n\r\n"
                             "[ResponseResult]\r\nResultCode=";
const std::string UPDATE_CORVANE = R"(update PCI\VEN_11C1&DEV_0630 quarn.inf)";
const std::string UPDATE_TOLMERE = R"(update PCI\VEN_11C1&DEV_048C quarn.inf)";

DWORD Number(const std::string& key, const char* name)
{
    DWORD number = 0, size = sizeof number;
    RegGetValueA(HKEY_LOCAL_MACHINE, key.c_str(), name, RRF_RT_REG_DWORD, nullptr, &number, &size);
    return number;
}

/// The parameter is whether Windows is 64-bit: then the 64-bit setup does the work, and otherwise the libraries.
class EitherWidth : public Computer, public testing::WithParamInterface<bool> {
    void SetUp() override
    {
        Computer::SetUp();
        if (!GetParam())
            RunOn32Bit("winxp");
    }
};

INSTANTIATE_TEST_SUITE_P(Setup, EitherWidth, testing::Bool());

TEST_P(EitherWidth, TheShippedPackageInstallsTheModem)
{
    UseShippedPrograms();
    AddDevice("MODEM", MODEM_CLASS, CORVANE);
    SetValues(WinJoin(UNINSTALL_KEY, "QEL Soft Modem"), {{"DisplayName", "old"}});

    EXPECT_EQ(Setup("-s -f2c:\\r.iss"), 0);
    EXPECT_EQ(Contents("C:\\r.iss"), RESPONSE + "0\r\n");
    EXPECT_TRUE(HasInOrder(Log(), {"Debug, Setup Version 2.7.5.0", "Debug, LogFlag = TRUE", "Debug, Installing Kelvane",
                                   GetParam() ? "Debug, 64bit update drivers succeeded" : "Update Succeded, quarn.inf",
                                   "Debug, Perform Install succeeded", "Debug, Setup Succeeded"}));

    const std::string driverKey = WinJoin(NT_MODEMS_KEY, "0000");
    EXPECT_EQ(Number(driverKey, "CodecType"), 52u);
    EXPECT_EQ(WinKey::Open(driverKey + "\\Settings")["Compression_On"], "%C3");
    EXPECT_EQ(WinKey::Open(driverKey)["CoInstallers32"], "qrnsco64.dll,NorvaTarvelinkCoInstaller");
    EXPECT_EQ(WinDevices::Present(MODEM_CLASS).begin()->HardwareKey()["LowerFilters"], DRIVER_SERVICE);
    EXPECT_TRUE(WinService(DRIVER_SERVICE));
    EXPECT_EQ(Number("Software\\Norva\\Tarvelink", "QUARNSetup"), 0x800000u);
    EXPECT_EQ(WinKey::Open(NORVA_KEY)["ModemType"], "4");
    EXPECT_EQ(WinKey::Open(WINDOWS_SETUP_KEY)["SourcePath"], OLD_SOURCE);
    EXPECT_FALSE(WinKey::Open(WinJoin(UNINSTALL_KEY, "QEL Soft Modem")));
    for (const std::string& file : {SYSTEM + "drivers\\quarn.sys", SYSTEM + "qrnsco64.dll", SYSTEM + "quarndel.exe",
                                    std::string("C:\\Program Files\\QEL Tarvelink\\qrn64svc.exe")})
        EXPECT_TRUE(WinExists(file)) << file;
    EXPECT_FALSE(WinExists(WINDOWS + "driver cache\\quarn.sys"));
}

TEST_P(EitherWidth, EveryModemIsUpdatedEvenAfterAFailure)
{
    Options({{"MultiModem", "y"}, {"MaxModems", "-3"}});
    AddModem("FIRST", CORVANE, "Norva");
    AddDevice("SECOND", OTHER_CLASS, TOLMERE);
    AddDevice("THIRD", OTHER_CLASS, R"(PCI\VEN_11C1&DEV_0600&SUBSYS_060011C1)");
    AddService(AUDIO_SERVICE);
    Rig("RIG_UPDATE_FAILS", "DEV_0630");
    Rig("RIG_REFRESH_FAILS");

    EXPECT_EQ(Setup("-s"), FAILED_RUN);
    EXPECT_EQ(Journal(), (Lines{UPDATE_CORVANE, UPDATE_TOLMERE}));
    EXPECT_TRUE(HasInOrder(
        Log(), {GetParam() ? "Debug, 64bit update failed doing refresh" : "MultiUpdateDevice failed, PerformInstall",
                "Debug, Perform Install Failed", "Debug, Setup Failed"}));
    EXPECT_FALSE(WinService(AUDIO_SERVICE));
}

TEST_P(EitherWidth, TheMakersModemsGoOnlyIfOneIsAbsent)
{
    Options({{"Mfg", "Acme"}, {"ModemType", "5"}});
    AddModem("FOREIGN", FOREIGN, "Other");
    AddModem("PRESENT", CORVANE, "QEL Corporation");
    AddDevice("NEW", OTHER_CLASS, CORVANE);
    EXPECT_EQ(Setup("-s"), 0);
    EXPECT_EQ(Devices(), (Lines{"FOREIGN", "NEW", "PRESENT"}));

    AddModem("ABSENT", TOLMERE, "acme inc.");
    EXPECT_EQ(Setup("-s"), 0);
    EXPECT_EQ(Devices(), (Lines{"FOREIGN", "NEW"}));
    EXPECT_EQ(Journal(), (Lines{UPDATE_CORVANE, UPDATE_CORVANE}));
}

TEST_P(EitherWidth, WithoutHardwareThePollExpiresButThePackageAloneSucceeds)
{
    Write(INF + "mdmzqsft.inf");
    Rig("RIG_WATCH", INF + "mdmzqsft.inf|" + INF + "mdmzqsft.ink");
    EXPECT_EQ(Setup("-s -f2c:\\r.iss"), FAILED_RUN);
    EXPECT_EQ(Journal(), (Lines{"search", "saw " + INF + "mdmzqsft.ink", "polled for 120000 ms"}));
    EXPECT_TRUE(
        HasInOrder(Log(), {GetParam() ? "Debug, 64bit update failed doing refresh" : "Refresh Case, PerformInstall",
                           "Debug, Timer expired!!", "Debug, Setup Failed"}));
    EXPECT_EQ(Contents("C:\\r.iss"), RESPONSE + "1\r\n");
    EXPECT_TRUE(WinExists(INF + "mdmzqsft.inf"));

    EXPECT_EQ(Setup("-s -c"), 0);
    EXPECT_EQ(Journal().back(), "catalog of quarn.inf, style 40000");
    EXPECT_TRUE(HasInOrder(Log(), {"Debug, Install driver package only succeeded", "Debug, Setup Succeeded"}));
}

TEST_P(EitherWidth, ARunningDriverEndsThePollAndIsUpdated)
{
    Options({{"Retail", "Y"}});
    AddDevice("MODEM", OTHER_CLASS, CORVANE);
    EXPECT_EQ(Setup("-s"), FAILED_RUN);
    AddService(DRIVER_SERVICE);
    EXPECT_EQ(Setup("-s"), 0);
    EXPECT_EQ(Journal(), (Lines{"search", "polled for 240000 ms", "search", "polled for 10000 ms", UPDATE_CORVANE}));
    EXPECT_TRUE(HasInOrder(Log(), {"Debug, Install success", "Debug, Setup Succeeded"}));
}

using Install = Computer;

TEST_F(Install, AnAutomaticChoiceFollowsTheDriverThatStarts)
{
    Options({{"ModemType", "5"}});
    AddService("zqmodem5");
    EXPECT_EQ(Setup("S"), 0);
    AddService(DRIVER_SERVICE);
    EXPECT_TRUE(HasInOrder(Log(), {"Debug, 64bit update failed doing refresh", "Debug, Install success TAMBER"}));
    EXPECT_EQ(WinKey::Open(OSTREL_KEY)["ModemType"], "1");
    EXPECT_EQ(Setup("S"), 0);
    EXPECT_TRUE(HasInOrder(Log(), {"Debug, Install success KELVANE"}));
}

TEST_F(Install, ACrashOfThe64BitSetupIsNoSuccess)
{
    AddOutsidePrograms({"qrnset64.exe"});
    Rig("OUTSIDE_EXIT_CODE", "-1073741819");
    EXPECT_EQ(Setup("-s"), FAILED_RUN);
    EXPECT_TRUE(Journal().at(0).starts_with('"'));
    EXPECT_TRUE(
        HasInOrder(Log(), {"Debug, Process exit code = 0xC0000005", "Debug, 64bit update failed doing refresh"}));
}

TEST_F(Install, TheSectionsOfThePackageAndOfTheModelAreCarriedOut)
{
    AddDevice("MODEM", OTHER_CLASS, TOLMERE);
    AddOutsidePrograms({"tool.exe", "quarnhom.exe"});
    MakeCabinet("a.cab", {"one.txt", "two.txt"});
    Write(PACKAGE + "a.dll");
    Write("C:\\out\\listed\\xbmdm01.txt");
    Options({{"cabExtract", "Y"}, {"DeviceDependentInstall", "Y"}});
    Configure("CABNAME", {{"first", "a.cab"}});
    Configure("CABPATH", {{"first", "C:\\out\\listed"}});
    Configure("COPY_FILES_Win2K", {{"tool", "tool.exe, $windows, inf"}});
    Configure("LAUNCH_FILES_Win2K", {{"tool", "tool.exe  -x, $windows\\inf, ignored"}});
    Configure("VEN_11C1&DEV_048C&SUBSYS_044C11C1", {{"cabfile1", "a.cab c:\\out\\new\\model"},
                                                    {"cabfile2", "a.cab"},
                                                    {"copyfile2", "a.dll, out"},
                                                    {"homolfile", "-c 49"}});

    EXPECT_EQ(Setup("-s"), 0);
    EXPECT_TRUE(Eventually([] { return Journal().size() == 3; }));
    EXPECT_TRUE(HasInOrder(Journal(), {"tool.exe -x"}));
    EXPECT_TRUE(HasInOrder(Journal(), {"quarnhom.exe -w -c 49"}));
    EXPECT_TRUE(HasInOrder(Log(), {"tool.exe -x, C:\\windows\\inf\\tool.exe", "SETUP, CAB file extracted"}));
    EXPECT_EQ(WinFindFiles("C:\\out\\listed", "*").size(), 2u);
    EXPECT_EQ(Contents("C:\\out\\new\\model\\two.txt"), "two.txt");
    EXPECT_TRUE(WinExists("C:\\out\\a.dll"));
}

TEST_F(Install, AHostilePackageHasNoEffectOutside)
{
    RunOn32Bit("win2k");
    Write("C:\\planted\\x");
    for (const char* name : {"ZQSETUP1.DLL", "ZQSETUP2.DLL"})
        ASSERT_TRUE(WinCopyFile(Beside("outside_library.dll"), WinJoin("C:\\planted", name)));
    Rig("PATH", "C:\\planted");
    MakeCabinet("a.cab", {"..\\up.txt", "good.txt", "\\root.txt", "C:\\abs.txt", "a/../../b.txt", ".. \\blank.txt",
                          std::string(250, 'x')});
    Options({{"CleanInstall", "Y"}, {"cabExtract", "Y"}, {"Mfg", ""}});
    Configure("CONTROL_ID", {{"Everything", ""}});
    Configure("CABNAME", {{"first", "a.cab"}});
    Configure("CABPATH", {{"first", "C:\\planted\\out"}});
    AddDevice("DISK", PORTS_CLASS, FOREIGN);
    AddDevice("HUB", PORTS_CLASS, "USB\\VID_1234&PID_5678");
    AddDevice("OURS", OTHER_CLASS, CORVANE);
    AddModem("ANYONES", FOREIGN, "Other");
    const Snapshot before = TakeSnapshot();

    EXPECT_EQ(Setup("-s"), FAILED_RUN);
    EXPECT_EQ(Devices(), (Lines{"DISK", "HUB"}));
    EXPECT_EQ(Journal(), (Lines{"search", "polled for 120000 ms"}));
    EXPECT_TRUE(HasInOrder(Log(), {"SETUP, CAB file extraction failed"}));
    Lines files = ChangesSince(before);
    std::erase_if(files, [](const std::string& change) { return !Contains(change, "C:\\"); });
    EXPECT_EQ(files, (Lines{"+C:\\planted\\out", "+C:\\planted\\out\\good.txt", '+' + SYSTEM + "qrndel64.exe",
                            '+' + SYSTEM + "quarndel.exe"}));
}

TEST_F(Install, TheModemOnHoldApplicationComesAndGoes)
{
    const std::string folder = "C:\\Program Files\\zqmoh", entry = WinJoin(UNINSTALL_KEY, "ZQMOH");
    const auto runValue = [] { return WinKey::Open(RUN_KEY, KEY_READ, HKEY_CURRENT_USER)["ZqMoh"]; };
    RegSetKeyValueA(HKEY_CURRENT_USER, RUN_KEY, "Other", REG_SZ, "", 1);
    UseShippedPrograms();
    const Snapshot before = TakeSnapshot();
    EXPECT_EQ(Setup("-s -monly"), FAILED_RUN);
    EXPECT_EQ(ChangesSince(before), Lines{});

    AddOutsidePrograms({"zqmoh.exe", "mohapi.dll", "extra.txt"});
    Configure("MOH_COPY_FILES", {{"a", "extra.txt"}, {"b", "mohapi.dll, elsewhere"}});
    Options({{"DoNotRunMOH", "Y"}});
    EXPECT_EQ(Setup("-s -monly -f2c:\\r.iss"), 0);
    EXPECT_TRUE(Eventually([] { return Journal() == Lines{"zqmoh -d"}; }));
    EXPECT_EQ(WinFindFiles(folder, "*").size(), 3u);
    EXPECT_EQ(runValue(), WinQuoted(folder + "\\Zqmoh.exe"));
    EXPECT_EQ(WinKey::Open(entry)["UninstallString"], WinQuoted(SYSTEM + "quarndel.exe") + " -a");

    Write("C:\\menu\\Modem\\hold.lnk");
    SetValues("Software\\Ostrel\\MOH", {{"LinkName", "C:\\menu\\Modem\\hold.lnk"}});
    EXPECT_TRUE(Eventually([&] { return WinCreateFile(folder + "\\zqmoh.exe") != nullptr; }));
    EXPECT_EQ(Remove("-s -a"), 0);
    EXPECT_EQ(runValue(), "");
    EXPECT_EQ(ChangesSince(before), (Lines{"+C:\\menu", '+' + SYSTEM + "quarndel.exe", "+Software\\Ostrel"}));
}

TEST_F(Install, TheSwitchUOnlyRunsTheOlderRemover)
{
    AddOutsidePrograms({"zqremove.exe"});
    EXPECT_EQ(Setup("-u"), 0);
    EXPECT_EQ(Journal(), Lines{"zqremove.exe -S"});
}

} // namespace
