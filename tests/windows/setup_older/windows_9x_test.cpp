// Installations on Windows 95, 98 and ME.
#include "tests/windows/computer/computer.h"

namespace {

class Windows9x : public Computer {
protected:
    void SetUp() override
    {
        Computer::SetUp();
        AddOlderDrivers();
        Rig("RIG_MODEM_AT_MS", "6000");
    }

    /// What a run has added on the disk, without the Windows folder's name.
    static Lines NewFiles(const Snapshot& before)
    {
        Lines files;
        for (const std::string& change : ChangesSince(before))
            if (change.starts_with("+C:\\"))
                files.push_back(change.substr(change.starts_with('+' + WINDOWS) ? WINDOWS.size() + 1 : 1));
        return files;
    }

    /// Leaves an earlier generation's remains beside things that are not the product's.
    void Litter()
    {
        for (const std::string& file : remains)
            Write(file, InfText("NoDevice", "zolvex"));
        Write(INF + "kept.inf", InfText("NoDevice", "Norva"));
        for (const auto& [key, values] : remainingKeys)
            SetValues(key, values);
        SetValues(WinJoin(W9X_MODEMS_KEY, "0002"), {{"Manufacturer", "Other"}});
    }

    void ExpectSwept() const
    {
        for (const std::string& file : remains)
            EXPECT_FALSE(WinExists(file)) << file;
        for (const auto& [key, values] : remainingKeys)
            EXPECT_FALSE(WinKey::Open(key)) << key;
        EXPECT_TRUE(WinExists(INF + "kept.inf"));
        EXPECT_TRUE(WinKey::Open(WinJoin(W9X_MODEMS_KEY, "0002")));
    }

    const Lines remains = {INF + "off.inf", INF + "off.PNF", INF + "other\\off.inf", INF + "drvidx.bin"};
    const std::map<std::string, Values> remainingKeys = {
        {WinJoin(W9X_MODEMS_KEY, "0000"), {{"Manufacturer", "Qel Corp."}}},
        {WinJoin(W9X_MODEMS_KEY, "0000\\Responses"), {{"0", "OK"}}},
        {WinJoin(W9X_MODEMS_KEY, "0001"), {{"Manufacturer", "Kestron"}}},
        {"Enum\\Root\\Modem\\0000", {{"Mfg", "zq"}}},
        {WinJoin(SERVICES_KEY, "Class\\NoDevice\\0000"), {{"ProviderName", "zolvex"}}},
        {WinJoin(SERVICES_KEY, "Class\\Media\\0003"), {{"matchingdeviceid", "MODEMWAVE\\x"}}},
        {"System\\CurrentControlSet\\Control\\MediaResources\\Wave\\m", {{"deviceid", "modemwave\\x"}}},
        {WinJoin(UNINSTALL_KEY, "ZQWinModem"), {{"DisplayName", "old"}}},
    };
};

TEST_F(Windows9x, Windows95WorksThroughTheSubInstaller)
{
    RunOn32Bit("win95");
    Litter();
    Write(INF + "oem1.inf", InfText("Modem", "Kestron"));
    const Snapshot before = TakeSnapshot();

    EXPECT_EQ(Setup("-s homecountry=de"), 0);
    EXPECT_EQ(Journal(),
              (Lines{"zqmsg.exe A DE", "qnsetup3.exe remove", "qnsetup3.exe refresh", "polled for 6000 ms"}));
    EXPECT_EQ(NewFiles(before), (Lines{"inf\\quarnvxd.inf", "inf\\quarnwav.inf", "system32\\quarn.vxd",
                                       "system32\\quarndel.exe", "system32\\quarnhom.exe", "system32\\quarnvcd.vxd"}));
    ExpectSwept();
    EXPECT_FALSE(WinExists(INF + "oem1.inf"));

    Rig("RIG_MODEM_AT_MS", "never");
    EXPECT_EQ(Setup("-s"), FAILED_RUN);
    EXPECT_EQ(Journal().back(), "polled for 90000 ms");
}

TEST_F(Windows9x, Windows98RemovesWithDAndInstallsWithR)
{
    RunOn32Bit("win98");
    Litter();
    AddModem("OLD", TOLMERE, "Ostrel");
    AddModem("FOREIGN", FOREIGN, "Other");
    AddDevice("DRIVERLESS", OTHER_CLASS, CORVANE);
    AddDevice("WDM", WDM_MODEM_CLASS, "x", {{"NTMPDriver", "zqmdm98.sys"}});
    Snapshot before = TakeSnapshot();

    EXPECT_EQ(Setup("-s -d -f2c:\\r.iss"), 0);
    EXPECT_TRUE(Contents("C:\\r.iss").ends_with("ResultCode=1\r\n"));
    EXPECT_EQ(NewFiles(before), Lines{"C:\\R.ISS"});
    EXPECT_EQ(Devices(), Lines{"FOREIGN"});
    ExpectSwept();

    Litter();
    before = TakeSnapshot();
    Rig("RIG_WATCH", CABS + "quarn.vxd|" + OLD_SOURCE + "\\quarn.cat");
    EXPECT_EQ(Setup("-s -r"), 0);
    // Nothing is swept, so the first look finds the earlier modem.
    EXPECT_EQ(Journal(), (Lines{"search", "saw " + CABS + "quarn.vxd", "saw " + OLD_SOURCE + "\\quarn.cat",
                                "polled for 3000 ms"}));
    EXPECT_EQ(NewFiles(before),
              (Lines{"inf\\catalog\\quarn.cat", "inf\\quarnvxd.inf", "inf\\quarnwav.inf", "system32\\quarn.vxd",
                     "system32\\quarndel.exe", "system32\\quarnhom.exe", "system32\\quarnvcd.vxd"}));
    EXPECT_TRUE(WinExists(remains[0]));

    EXPECT_EQ(Setup("-s -d -r"), 0);
    ExpectSwept();
    EXPECT_TRUE(WinExists(INF + "quarnvxd.inf"));
}

TEST_F(Windows9x, WindowsMeGetsTheWdmDriverWhileItsOwnInfsAreHidden)
{
    RunOn32Bit("winme");
    Write(INF + "wdmmdmpc.inf");
    Rig("RIG_WATCH", INF + "wdmmdmpc.inf|" + CABS + "quarn.sys");
    const Snapshot before = TakeSnapshot();

    EXPECT_EQ(Setup("-s"), 0);
    EXPECT_EQ(Journal(), (Lines{"search", "saw " + CABS + "quarn.sys", "polled for 6000 ms"}));
    EXPECT_EQ(NewFiles(before),
              (Lines{"Options\\CABS\\qrn64svc.exe", "Options\\CABS\\qrndel64.exe", "Options\\CABS\\qrnset64.exe",
                     "inf\\catalog\\quarn.cat", "inf\\other\\quarn.cat", "inf\\quarnbus.inf", "inf\\quarnwdm.inf",
                     "system32\\drivers\\quarn.sys"}));
    EXPECT_TRUE(WinExists(INF + "wdmmdmpc.inf"));
}

TEST_F(Windows9x, ThePackageSurvivesBeingTheOldSourcePath)
{
    RunOn32Bit("win98");
    SetValues(WINDOWS_SETUP_KEY, {{"SourcePath", PACKAGE}});
    const size_t files = WinFindFiles(PACKAGE, "*").size();
    EXPECT_EQ(Setup("-s"), 0);
    EXPECT_TRUE(HasInOrder(Log(), {"Debug, SourcePath == OldPath or Not Fixed Drive"}));
    EXPECT_EQ(WinFindFiles(PACKAGE, "*").size(), files + 1) << "the log is new";
}

TEST_F(Windows9x, EveryRunEnds)
{
    RunOn32Bit("win98");
    Rig("RIG_MODEM_AT_MS", "never");
    EXPECT_EQ(Setup("-s"), FAILED_RUN);
    EXPECT_EQ(Journal().back(), "polled for 60000 ms");
    Rig("RIG_REFRESH_FAILS");
    EXPECT_EQ(Setup("-s"), FAILED_RUN);

    Options({{"CopyFilesOnly", "Y"}, {"NoCopyInf", "quarn.cat"}});
    EXPECT_EQ(Setup("-s"), 0);
    EXPECT_TRUE(WinExists(CABS + "quarn.vxd") && WinExists(INF + "quarn.cat.inf"));
    Options({{"Retail", "Y"}});
    EXPECT_EQ(Setup("-s"), FAILED_RUN);
    EXPECT_EQ(WinKey::Open(WINDOWS_SETUP_KEY)["SourcePath"], OLD_SOURCE);
}

} // namespace
