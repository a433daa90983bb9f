// Installations on NT 4.
#include "tests/windows/computer/computer.h"
#include "tools/setup/resource.h"

namespace {

constexpr const char* RAS_KEY = "Software\\Microsoft\\RAS\\TAPI DEVICES\\Unimodem";

class Nt4 : public Computer {
protected:
    void SetUp() override
    {
        Computer::SetUp();
        RunOn32Bit("nt40");
        AddOlderDrivers();
        for (const char* name : {"setupdll.dll", "netdtect.dll"})
            WinCopyFile(Beside("outside_library.dll"), SYSTEM + name);
        for (int n = 0; const char* bus : {"PCI", "ISA", "PCI"})
            SetHardware(Format("DESCRIPTION\\System\\MultifunctionAdapter\\%d", n++), "Identifier", bus);
        Rig("RIG_PCI_DEVICE", R"({"4545","1164"})");
    }

    /// The hardware hive takes only volatile keys.
    static void SetHardware(const std::string& path, const char* name, const char* text)
    {
        HKEY key = nullptr;
        RegCreateKeyExA(HKEY_LOCAL_MACHINE, ("HARDWARE\\" + path).c_str(), 0, nullptr, REG_OPTION_VOLATILE,
                        KEY_ALL_ACCESS, nullptr, &key, nullptr);
        ASSERT_TRUE(WinKey(key).Set(name, text));
    }

    static std::string AttachedTo()
    {
        for (const WinDevice& modem : WinDevices::Present(MODEM_CLASS))
            if (modem.DriverKey()["DriverDesc"] == "Norva NT Modem")
                return modem.DriverKey()["AttachedTo"];
        return "no modem";
    }
};

TEST_F(Nt4, TheModemGetsTheFirstFreePort)
{
    WinDeleteKeyTree("HARDWARE\\DEVICEMAP\\SERIALCOMM");
    for (const char* port : {"COM1", "COM2", "COM4", "COM30"})
        SetHardware("DEVICEMAP\\SERIALCOMM", port, port);
    Options({{"HardwareDetectNT", "Y"}, {"DeviceDependentInstall", "Y"}});
    Configure("VEN_11C1&DEV_048C&SUBSYS_044C11C1", {{"CopyFile", "quarn.cat"}});

    EXPECT_EQ(Setup("-s"), 0);
    EXPECT_EQ(Devices(), Lines{"UNIMODEM0A1B"});
    EXPECT_EQ(AttachedTo(), "COM3");
    EXPECT_EQ(WinFindFiles(INF, "quarn*"), Lines{"quarnnt4.inf"});
    EXPECT_TRUE(WinExists(SYSTEM + "quarn.cat"));
}

TEST_F(Nt4, AnOlderModemIsReplacedOnItsOwnPort)
{
    const std::string responses = WinJoin(CURRENT_VERSION_KEY, "Unimodem\\DeviceSpecific\\Old");
    SetValues(WinJoin(SERVICES_KEY, "Zqmodem"), {{"ModemName", "Old Modem"}});
    SetValues(responses + "\\Responses", {{"0", "OK"}});
    SetValues(RAS_KEY, {{"Friendly Name", "Ostrel Win Modem"}});
    AddDevice(
        "OLD", MODEM_CLASS, "x",
        {{"Manufacturer", "An OEM"}, {"DriverDesc", "Old Modem"}, {"AttachedTo", "COM7"}, {"ResponsesKeyName", "Old"}});
    AddDevice("PORT", PORTS_CLASS, "x", {{"DriverDesc", "Controllerless Modem Port"}});
    AddService("vantreltarvelink");
    Options({{"RasInstall", "Y"}});

    EXPECT_EQ(Setup("-s"), 0);
    EXPECT_EQ(Devices(), Lines{"UNIMODEM0A1B"});
    EXPECT_EQ(AttachedTo(), "COM7");
    EXPECT_FALSE(WinService("vantreltarvelink"));
    EXPECT_FALSE(WinKey::Open(responses));
    EXPECT_EQ(WinKey::Open(RAS_KEY)["Address"], "COM12");
    EXPECT_EQ(WinKey::Open(RAS_KEY)["Friendly Name"], "Old Modem");
}

TEST_F(Nt4, ItFailsWithoutHardwareOrWithoutADriverOfTheInfsName)
{
    Options({{"HardwareDetectNT", "Y"}});
    Rig("RIG_PCI_DEVICE", R"({"4660","22136"})");
    EXPECT_EQ(Setup("-s"), FAILED_RUN);
    EXPECT_TRUE(HasInOrder(Log(), {"Debug, NotFindHWid"}));

    Rig("RIG_PCI_DEVICE", R"({"4545","1164"})");
    WritePrivateProfileStringA("Strings", "FullProductName", "norva nt modem", (PACKAGE + "quarnnt4.inf").c_str());
    EXPECT_EQ(Setup("-s"), FAILED_RUN);
    EXPECT_TRUE(HasInOrder(Log(), {"Debug, AddOldAttachedtoKey Failed"}));
    EXPECT_EQ(Devices(), Lines{});
}

TEST_F(Nt4, AnOlderDriverThatWillNotStopNeedsARestartFirst)
{
    AddService("quarn", "stubborn");
    Running setup("setup.exe", "");
    setup.Says(IDC_WELCOME_TEXT);
    setup.Press(IDOK);
    EXPECT_EQ(setup.Says(IDC_RESTART_TEXT),
              "Please restart your computer and run setup again, the modem driver was not installed correctly.");
    setup.Press(IDCANCEL);
    EXPECT_EQ(setup.ExitCode(), 0);
    EXPECT_EQ(Devices(), Lines{});
}

} // namespace
