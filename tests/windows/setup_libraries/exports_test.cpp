// The rules of helper library 2 and of the driver update that no whole installation reaches.
#include "tests/windows/computer/computer.h"
#include "tools/common/driver_update.h"
#include "tools/common/folders.h"
#include "tools/setup/helpers.h"

namespace {

#define CALL(name) HELPER_EXPORT(library, name)

class Library2 : public Computer {
protected:
    void SetUp() override
    {
        Computer::SetUp();
        SetCurrentDirectoryA(PACKAGE.c_str());
        CALL(SetModemType)(ModemType::KELVANE);
    }

    static std::string Ask(decltype(GetHardWareId)* query, const std::string& previous = "")
    {
        char id[HARDWARE_ID_SIZE];
        CopyOut(previous, id);
        return query(id) ? id : "none";
    }

    WinLibrary library{LoadLibraryA(Beside("qnsetup2.dll").c_str())};
};

TEST_F(Library2, EachGenerationRecognisesItsOwnHardware)
{
    const struct {
        ModemType type;
        std::string id;
        bool found;
    } cases[] = {
        {ModemType::KELVANE, TOLMERE, true},
        {ModemType::KELVANE, R"(HDAUDIO\FUNC_02&VEN_11C1&DEV_1040&SUBSYS_11C10001)", true},
        {ModemType::KELVANE, R"(PCI\VEN_11C1&DEV_0441)", false},
        {ModemType::KELVANE, R"(ROOT\VEN_11C1&DEV_1040)", false},
        {ModemType::KELVANE, FOREIGN, false},
        {ModemType::TAMBER, R"(PCI\VEN_11C1&DEV_0441)", true},
        {ModemType::TAMBER, R"(PCI\VEN_11C1&DEV_5811)", false},
        {ModemType::TAMBER, R"(HDAUDIO\FUNC_02&VEN_11C1&DEV_1040)", false}, // its list would be in zqsetup.ini
        {ModemType::MDC, R"(PCMCIA\ZQ_WIN_MODEM)", true},
    };
    for (const auto& [type, id, found] : cases) {
        AddDevice("ONE", OTHER_CLASS, id);
        CALL(SetModemType)(type);
        EXPECT_EQ(Ask(CALL(GetHardWareId)), found ? id : "none");
        WinDevices::Present(OTHER_CLASS).begin()->Remove();
    }
}

TEST_F(Library2, InstalledModemsComeFirstAndLoseTheirStaleSettings)
{
    for (const char* name : {"A", "B", "C"})
        AddModem(name, FOREIGN, "Other");
    AddDevice("DRIVERLESS", OTHER_CLASS, TOLMERE);
    EXPECT_EQ(Ask(CALL(GetHardWareId)), TOLMERE);
    EXPECT_EQ(Ask(CALL(Get9xHardWareId)), TOLMERE);
    EXPECT_EQ(Ask(CALL(GetNextHardWareId), TOLMERE), "none");

    AddDevice("INSTALLED", MODEM_CLASS, CORVANE, {{"Manufacturer", "ACME Inc."}, {"QCFlag", "1"}});
    Options({{"Mfg", "acme"}});
    CALL(SetModemType)(ModemType::KELVANE);
    EXPECT_EQ(Ask(CALL(GetHardWareId)), CORVANE);
    EXPECT_EQ(Ask(CALL(GetNextHardWareId), CORVANE), TOLMERE);
    EXPECT_EQ(WinDevices::All().Count([](const WinDevice& device) { return device.DriverKey()["QCFlag"] == "1"; }), 0);

    AddDevice("SAME", OTHER_CLASS, CORVANE + "&MORE");
    char ids[MAX_MODEMS][HARDWARE_ID_SIZE];
    int count = 0;
    ASSERT_TRUE(CALL(GetMultiHardWareId)(ids, 1000, &count));
    EXPECT_EQ(Lines(ids, ids + count), (Lines{CORVANE, TOLMERE}));
}

TEST_F(Library2, AnInfMustNameTheIdAFilterAndThisWidthOutsideComments)
{
    const std::pair<std::string, bool> cases[] = {
        {"usb\\vid_1\nlowerfilters\nntamd64", true},
        {"USB\\VID_1\nLowerFilters", false},
        {";USB\\VID_1\nLowerFilters\nNTamd64", false},
        {"USB\\VID_1\n;LowerFilters\nNTamd64", false},
        {std::string(5000, ';') + "\nNTamd64 USB\\VID_1 LowerFilters", true},
    };
    char name[NAME_SIZE];
    for (const auto& [text, taken] : cases) {
        Write(PACKAGE + "usb.inf", InfText("Modem", "Norva", "[Models]\n" + text));
        EXPECT_EQ(CALL(GetNT5Inf)("USB\\VID_1", name), taken) << text;
    }
    Write(PACKAGE + "usb.inf", InfText("Net", "Norva", "[Models]\n" + cases[0].first));
    EXPECT_FALSE(CALL(GetNT5Inf)("USB\\VID_1", name));
}

TEST_F(Library2, OnlyTheMakersInstalledInfsAreDeleted)
{
    Write("C:\\infs\\a.inf", InfText("wdm_modem", "norva"));
    Write("C:\\infs\\a.PNF");
    Write("C:\\infs\\b.inf", InfText("Modem", ""));
    Write("C:\\infs\\c.inf", InfText("Modem", "Retail Ostrel"));
    Write("C:\\infs\\mdmzqwd.inf", InfText("Modem", "Norva"));
    CALL(DeleteZQModemINFFile)("C:\\infs", false);
    EXPECT_EQ(WinFindFiles("C:\\infs", "*"), (Lines{"b.inf", "c.inf", "mdmzqwd.inf"}));
    CALL(DeleteZQModemINFFile)("C:\\infs", true);
    EXPECT_EQ(WinFindFiles("C:\\infs", "*"), (Lines{"b.inf", "mdmzqwd.inf"}));
}

TEST_F(Library2, ASmallCabinetCountsAsExtractedOnlyAfterTenSecondsAndNoTimerOutlivesTheLibrary)
{
    MakeCabinet("large.cab", Lines(15, "same.txt"));
    MakeCabinet("small.cab", {"one.txt"});
    SetupCreateFolderPath("C:\\out");
    EXPECT_TRUE(CALL(IterateCabinet)(PACKAGE.c_str(), "C:\\out", "large.cab") && CALL(CAB_files_extracted)());
    EXPECT_FALSE(CALL(IterateCabinet)(PACKAGE.c_str(), "C:\\out", "quarn.inf"));
    EXPECT_TRUE(CALL(IterateCabinet)(PACKAGE.c_str(), "C:\\out", "small.cab"));
    EXPECT_FALSE(CALL(CAB_files_extracted)());

    // A second copy of the library, started a moment earlier and freed, would have its timer fire first.
    HELPER_EXPORT(WinLibrary(LoadLibraryA((PACKAGE + "qnsetup2.dll").c_str())), IterateCabinet)
    (PACKAGE.c_str(), "C:\\out", "small.cab");
    Sleep(200);
    CALL(IterateCabinet)(PACKAGE.c_str(), "C:\\out", "small.cab");
    int timers = 0;
    for (MSG message; !CALL(CAB_files_extracted)() && GetMessageA(&message, nullptr, WM_TIMER, WM_TIMER); ++timers)
        DispatchMessageA(&message);
    EXPECT_EQ(timers, 1);
}

TEST(DriverUpdate, AnIdIsCutToItsModelAndThenToItsChip)
{
    const std::string guid = "{BE20DDB" + std::string(80, '0');
    const std::pair<std::string, Lines> cases[] = {
        {TOLMERE, {R"(PCI\VEN_11C1&DEV_048C&SUBSYS_044C11C1)", R"(PCI\VEN_11C1&DEV_048C)"}},
        {R"(HDAUDIO\FUNC_02&VEN_11C1&DEV_1040&SUBSYS_11C10001&REV_1002)",
         {R"(HDAUDIO\FUNC_02&VEN_11C1&DEV_1040&SUBSYS_11C10001)", R"(HDAUDIO\FUNC_02&VEN_11C1&DEV_1040)"}},
        {guid, {guid.substr(0, 72), guid.substr(0, 56)}},
        {R"(usb\vid_1234&pid_5678&rev_0100)", {R"(USB\VID_1234&PID_5678)"}},
        {R"(ACPI\PNPC000)", {"*PNPC000"}},
        {R"(PCMCIA\ZQ_WIN_MODEM-1234)", {R"(PCMCIA\ZQ_WIN_MODEM-1234)"}},
        {R"(ROOT\MODEM)", {}},
    };
    for (const auto& [id, expected] : cases) {
        Lines sought;
        const auto findNothing = [&](const std::string& part) { return sought.push_back(part), ""; };
        EXPECT_FALSE(UpdateWin2KDevice(id, ModemType::KELVANE, {findNothing, nullptr, [](auto&, auto&) {}}));
        EXPECT_EQ(sought, expected);
    }
}

} // namespace
