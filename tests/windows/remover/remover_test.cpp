// Removal on every generation of Windows.
#include "tests/windows/computer/computer.h"

namespace {

using Remover = Computer;

/// Things that look much like the product's but are not.
void AddBystanders()
{
    AddModem("FOREIGN", FOREIGN, "Other");
    SetValues(WinJoin(W9X_MODEMS_KEY, "0000"), {{"Manufacturer", "Other"}});
    SetValues(WinJoin(SERVICES_KEY, "Zqmodem5"), {{"ModemName", ""}});
    Write(INF + "oem70.inf", InfText("Modem", "Other"));
    Write(INF + "oem71.inf", InfText("Modem", ""));
    Write(INF + "mdmother.inf", InfText("Modem", "QEL Corporation", "ModemProvider=QEL"));
}

struct System {
    std::string windows;
    Lines leftBehind;
};

void PrintTo(const System& system, std::ostream* out)
{
    *out << system.windows;
}

const std::string SOURCE_PATH = std::string(WINDOWS_SETUP_KEY) + ":SourcePath=";
const std::string FROM_OLD = '-' + SOURCE_PATH + OLD_SOURCE;
const std::string TO_CABS = '+' + SOURCE_PATH + WINDOWS + "Options\\CABS";
const std::string TO_INSTALL = '+' + SOURCE_PATH + WINDOWS + "Options\\Install";
const std::string CATALOG = '+' + INF + "catalog\\quarn.cat";

const System SYSTEMS[] = {
    {"win7"},
    {"winxp"},
    {"nt40"},
    {"win95", {TO_CABS, FROM_OLD}},
    {"win98", {CATALOG, TO_CABS, FROM_OLD}},
    {"winme", {CATALOG, TO_INSTALL, FROM_OLD}},
};

class EverySystem : public Computer, public testing::WithParamInterface<System> {
protected:
    void SetUp() override
    {
        Computer::SetUp();
        if (windows != "win7") {
            RunOn32Bit(windows.c_str());
            WinDeleteFile(PACKAGE + "qrnset64.exe");
        }
    }

    void Install()
    {
        if (nt5) {
            UseShippedPrograms();
            AddModem("MODEM", CORVANE, "Norva");
        } else {
            AddOlderDrivers();
            WinDeleteFile(PACKAGE + "quarn.inf");
            Rig("RIG_MODEM_AT_MS", "3000");
        }
        ASSERT_EQ(Setup("-s"), 0);
        SetValues(NORVA_KEY, {{"Mfg", ""}});
    }

    const std::string windows = GetParam().windows;
    const bool nt5 = windows == "win7" || windows == "winxp";
};

INSTANTIATE_TEST_SUITE_P(Remover, EverySystem, testing::ValuesIn(SYSTEMS));

TEST_P(EverySystem, WhatWasInstalledGoesAndNothingElse)
{
    AddBystanders();
    const Snapshot before = TakeSnapshot();
    Install();
    for (int pass = 0; pass < 2; ++pass) {
        // Wine's Windows 9x does not find the modem by itself, and without one of ours every modem would go.
        if (!nt5 && windows != "nt40")
            AddModem("MODEM", CORVANE, "Norva");
        EXPECT_EQ(Remove("-s"), 0);
        EXPECT_EQ(Devices(), Lines{"FOREIGN"});
        // Wine forgets the driver key of a removed device if it has subkeys.
        WinDeleteKeyTree(WinJoin(NT_MODEMS_KEY, "0001"));
        // On 64-bit Windows neither remover touches a driver's service.
        if (windows == "win7")
            WinService(DRIVER_SERVICE).Delete();
        EXPECT_EQ(ChangesSince(before), GetParam().leftBehind);
    }
}

TEST_F(Remover, Windows9xTakesEveryModemIfNoneIsTheMakers)
{
    RunOn32Bit("win95");
    AddBystanders();
    AddModem("BARE", "HSM ISAPNP", "Other");
    SetValues("Enum\\PCI\\VEN_1234&DEV_5678\\BUS_00", {{"Class", "Modem"}});
    SetValues("Enum\\ISAPNP\\SOUND", {{"Class", "Media"}});
    EXPECT_EQ(Remove("-s"), 0);
    EXPECT_EQ(Devices(), Lines{});
    EXPECT_EQ(WinKey::Open(W9X_MODEMS_KEY).Subkeys(), Lines{});
    EXPECT_EQ(WinKey::Open("Enum\\PCI").Subkeys(), Lines{});
    EXPECT_TRUE(WinKey::Open("Enum\\ISAPNP\\SOUND"));
}

TEST_F(Remover, NtFindsModemsByTheRecordedMakerOrTheOlderServiceAndSparesBluetooth)
{
    RunOn32Bit("winxp");
    SetValues(NORVA_KEY, {{"ModemType", "4"}, {"Mfg", "Acme"}, {"CleanUpRegistry", "n"}});
    SetValues(WinJoin(SERVICES_KEY, "Zqmodem5"), {{"ModemName", "OLDER"}});
    SetValues("Software\\Ostrel Technologies\\Deep", {{"a", "b"}});
    AddModem("ABSENT", TOLMERE, "ACME Inc.");
    AddModem("OLDER", TOLMERE, "An OEM");
    AddDevice("BLUETOOTH", MODEM_CLASS, "x",
              {{"Manufacturer", "Vantrel"}, {"FriendlyName", "Vantrel Bluetooth Modem #2"}});
    AddDevice("WAVE", MEDIA_CLASS, "x", {{"DriverDesc", "Unimodem Half-Duplex Audio Device"}});
    AddService("quarn");
    Write(INF + "oem5.inf", InfText("Modem", "x", "ModemProvider=Vantrel"));
    Write(INF + "oem5.PNF");
    Write(INF + "oem6.inf", InfText("Modem", "Vantrel"));

    EXPECT_EQ(Remove("-s"), 0);
    EXPECT_EQ(Devices(), Lines{"BLUETOOTH"});
    EXPECT_FALSE(WinService("quarn"));
    EXPECT_EQ(WinFindFiles(INF, "oem*"), Lines{"oem6.inf"});
    EXPECT_TRUE(WinKey::Open(NORVA_KEY));
    EXPECT_FALSE(WinKey::Open("Software\\Ostrel Technologies"));
}

// The settings that setup records lie under the key of the generation that the type names, so a type that is not
// one of the four digits leaves them unread and the maker keys go.
TEST_F(Remover, OnlyARecordedTypeOfOneDigitChoosesTheKeyOfTheSettings)
{
    for (const auto& [type, kept] : {std::pair{"4", true}, {"04", false}, {" 4", false}, {"5", false}}) {
        SetValues(NORVA_KEY, {{"ModemType", type}, {"CleanUpRegistry", "N"}});
        EXPECT_EQ(Remove("-s"), 0);
        EXPECT_EQ(static_cast<bool>(WinKey::Open(NORVA_KEY)), kept) << '"' << type << '"';
    }
}

TEST_F(Remover, AFileInUseGoesAtTheNextRestart)
{
    const WinHandle driver = WinCreateFile(SYSTEM + "quarn.sys");
    EXPECT_EQ(Remove("-s"), 0);
    EXPECT_EQ(WinKey::Open("System\\CurrentControlSet\\Control\\Session Manager")["PendingFileRenameOperations"],
              "\\??\\" + SYSTEM + "quarn.sys");

    RunOn32Bit("win98");
    const std::string line = "NUL = " + SYSTEM + "quarn.sys\n";
    const std::pair<std::string, std::string> edits[] = {
        {"", "[rename]\n" + line},
        {"[a]\r\n[Rename]\r\nx=y\r\n", "[a]\r\n[Rename]\r\n" + line + "x=y\r\n"},
        {"[rename]", "[rename]\n" + line},
        {"[RENAME]\nx=y", "[RENAME]\nx=y\n[rename]\n" + line},
    };
    for (const auto& [before, after] : edits) {
        Write(WINDOWS + "wininit.ini", before);
        EXPECT_EQ(Remove("-s"), 0);
        EXPECT_EQ(Contents(WINDOWS + "wininit.ini"), after);
    }
}

TEST_F(Remover, WithoutAProgramFilesValueTheDrivesRootIsLeftAlone)
{
    const std::string folder = WinKey::Open(CURRENT_VERSION_KEY)["ProgramFilesDir"];
    WinKey::Open(CURRENT_VERSION_KEY, KEY_ALL_ACCESS).DeleteValues({"ProgramFilesDir"});
    Write("C:\\zqmoh\\letter.txt");
    SetCurrentDirectoryA("C:\\");
    EXPECT_EQ(Remove("-s -a"), 0);
    EXPECT_TRUE(WinExists("C:\\zqmoh\\letter.txt"));
    SetValues(CURRENT_VERSION_KEY, {{"ProgramFilesDir", folder}});
}

TEST_F(Remover, ItAsksBeforeItRemovesAndBeforeItRestarts)
{
    Write(SYSTEM + "quarn.sys");
    for (const int answer : {IDNO, IDYES}) {
        Running remover("quarndel.exe", "/s");
        EXPECT_EQ(remover.Says(BOX_TEXT),
                  "You are about to remove all of your modem driver software.  Are you sure you want to proceed?");
        remover.Press(answer);
        if (answer == IDYES) {
            EXPECT_TRUE(remover.Says(BOX_TEXT).ends_with("Would you like to restart now?"));
            remover.Press(IDYES);
        }
        EXPECT_EQ(remover.ExitCode(), 0);
        EXPECT_EQ(WinExists(SYSTEM + "quarn.sys"), answer == IDNO);
    }
    EXPECT_EQ(Journal(), Lines{Format("restart %x", EWX_REBOOT | EWX_FORCEIFHUNG)});
}

} // namespace
