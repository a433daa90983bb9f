#include "controller/settings/stored_line_data.h"
#include "driver/config/countries.h"
#include "tests/support/pc_bench.h"

using namespace sim;
using namespace testing;

namespace {

constexpr char LOCATIONS[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Telephony\\Locations";

std::string Ask(const std::string& command)
{
    return ComPort("COM3").Command(command);
}

} // namespace

TEST(Settings, AStoredProfileLastsUntilANewApprovalStamp)
{
    PcBench bench;
    bench.pc.productKey.Set("HomolTimeStamp", 1);
    Modem& modem = bench.Plug();
    Ask("ATS7=77&W");
    EXPECT_THAT(Ask("ATS7?"), HasSubstr("077"));

    // And a restart of the device.
    modem.node.Stop();
    modem.node.Start();
    EXPECT_THAT(Ask("ATS7?"), HasSubstr("077"));
    EXPECT_EQ(modem.node.driverKey.Number("WasReboot"), 0u);
    EXPECT_THAT(modem.node.driverKey.values["KORDLSave"].data, SizeIs(16448));

    bench.pc.productKey.Set("HomolTimeStamp", 2);
    EXPECT_THAT(Ask("ATS7?S7=66&W"), HasSubstr("050"));
    EXPECT_THAT(Ask("ATS7?"), HasSubstr("066"));
    modem.node.driverKey.values["ModemProfile"].data.resize(1660);
    EXPECT_THAT(Ask("ATS7?"), HasSubstr("050"));
}

TEST(Settings, TheCountryComesFromTheDeviceTheSetupOrTheLocation)
{
    using Values = std::map<std::string, uint32_t>;
    struct Case {
        Values driver, product;
        uint32_t location;
        const char* country;
        bool notice;
        Values written;
    };
    constexpr uint32_t SETUP = Option::SETUP_COUNTRY;
    for (const Case& c :
         {Case{{}, {}, 0, "B5", false, {}},
          {{{"CountryID", 0x04}}, {{"QUARNSetup", SETUP}, {"CountryID", 0x59}}, 33, "04", false, {}},
          {{{"CountryID", 200}}, {}, 0, "B5", true, {{"CountryID", 181}}},
          {{{"CountryID", 200}}, {{"MsgAppletDisable", 1}}, 0, "B5", false, {}},
          {{{"MSCurrentCountry", 0x04}}, {{"QUARNSetup", SETUP}, {"CountryID", 0x59}}, 33, "59", false, {}},
          {{{"MSCurrentCountry", 0x04}}, {{"QUARNSetup", SETUP}}, 33, "04", false, {}},
          {{}, {{"CountryID", 0x59}}, 33, "3D", false, {{"TAPICountryIDMirror", 33}}},
          {{}, {}, 999, "B5", true, {{"TAPICountryIDMirror", 999}}},
          {{{"TAPICountryIDMirror", 999}}, {}, 999, "B5", false, {}}}) {
        SCOPED_TRACE(PrintToString(c.driver) + PrintToString(c.product));
        PcBench bench;
        Modem& modem = bench.Plug();
        for (const auto& [name, value] : c.driver)
            modem.node.driverKey.Set(name, value);
        for (const auto& [name, value] : c.product)
            bench.pc.productKey.Set(name, value);
        sim::Key& locations = bench.pc.machine.registry[LOCATIONS];
        locations.Set("CurrentID", 7);
        locations.Set("NumEntries", UINT32_MAX);
        locations["Location1"].Set("Country", 49);
        locations["Location2"].Set("Country", c.location);
        locations["Location2"].Set("ID", 7);

        ComPort port("COM3");
        EXPECT_THAT(port.Command("AT+GCI?"), HasSubstr(std::string(c.country) + "\r\n"));
        EXPECT_EQ(bench.Xface(XFACE_TAKE_NOTICE_FLAGS, {}, 4)->As<uint32_t>(), c.notice);
        for (const auto& [name, value] : c.written)
            EXPECT_EQ(modem.node.driverKey.Number(name), value);
    }
}

TEST(Settings, ANumberIsADwordOrFourBinaryBytes)
{
    using Value = Key::Value;
    struct Case {
        Value stored;
        const char* country;
    };
    for (const auto& [stored, country] : {Case{{REG_DWORD, {4, 0, 0, 0}}, "04"},
                                          {{REG_BINARY, {4, 0, 0, 0}}, "04"},
                                          {{REG_BINARY, {4}}, "B5"},
                                          {{REG_DWORD, {4, 0}}, "B5"},
                                          {{REG_SZ, {'4', 0}}, "B5"},
                                          {{REG_NONE, {4, 0, 0, 0}}, "B5"},
                                          {{REG_QWORD, {4, 0, 0, 0, 0, 0, 0, 0}}, "B5"},
                                          {{REG_MULTI_SZ, {4, 0, 0, 0}}, "B5"}}) {
        SCOPED_TRACE(stored.type);
        PcBench bench;
        bench.Plug().node.driverKey.values["CountryID"] = stored;
        EXPECT_THAT(Ask("AT+GCI?"), HasSubstr(std::string(country) + "\r\n"));
    }
}

TEST(Settings, TheRegistryChangesAddsAndRemovesCountries)
{
    PcBench bench;
    sim::Key& countries = bench.pc.productKey["Country"];
    countries["Disabled\\04"];
    countries["C8"].Set("S516", 5);
    countries["C9"];
    for (int number = 0; number < 100; ++number)
        countries["09"].Set("S" + std::to_string(number) + "_max", 0x100 + 200);
    countries["09"].Set("S7", 60);
    // These would divide by zero in the chip's ring timing.
    countries["09"].Set("S538", 1);
    countries["09"].Set("S539", uint32_t(-4));

    const CountryRecord* table = CfgBuildCountryTable();
    EXPECT_FALSE(CtlFindCountry(table, 0x04) || CtlFindCountry(table, 0xC9));
    EXPECT_STREQ(CtlFindCountry(table, 181)->name, "United States");
    const CountryRecord& added = *CtlFindCountry(table, 0xC8);
    EXPECT_FALSE(added.name || added.sRegisters);
    EXPECT_THAT((std::array{added.countryRegisterValues[0], added.countryRegisterValues[524 - 516]}),
                ElementsAre(5, 39));
    const RegisterDescriptor* rows = CtlFindCountry(table, 9)->sRegisters;
    EXPECT_THAT(rows[7], FieldsAre(7, 60, 200, _));
    EXPECT_EQ(rows[63].number, END_OF_REGISTER_ROWS);
    CfgFreeCountryTable(table);

    // A recording prints every row, the nameless one too.
    bench.pc.productKey.Set("QUARNSetupGlobal", Option::SESSION_RING);
    bench.Plug().node.driverKey.Set("CountryID", 9);
    EXPECT_THAT(Ask("ATS7?"), HasSubstr("060"));
    EXPECT_THAT(Ask("AT+GCI=C8;+GCI?;I5I9"), HasSubstr("C8\r\n"));
}

TEST(Settings, TextsDirectoryAndOneShotRequestsAreTakenOver)
{
    PcBench bench;
    sim::Key& product = bench.pc.productKey;
    Modem& modem = bench.Plug();
    product.Set("FullProductName", std::string(250, 'n'));
    product.Set("ATI4Response", "four");
    product.Set("GMMResponse", std::string(1900, 'x'));
    product.values["GMRResponse"] = {REG_SZ, {'r', 0, 'e', 0, 'v', 0, '!'}};
    product["PhoneDirectory"].Set("Phone20", "555");
    modem.node.driverKey.Set("Default", Buffer(20));
    modem.node.driverKey.Set("DisableWaitForDialTone", Buffer{1});
    modem.node.driverKey.Set("SetSpeakerVolumeMax", Buffer{1});

    ComPort port("COM3");
    EXPECT_THAT(port.Command("ATI3"), HasSubstr("\n" + std::string(240, 'n') + " Version 2.1.95\r"));
    EXPECT_THAT(port.Command("ATI4+GMM;+GMR"), AllOf(HasSubstr("four\r"), Not(HasSubstr("xxx")), HasSubstr("rev\r")));
    EXPECT_THAT(port.Command("ATDT102;"), EndsWith("ERROR\r\n"));
    EXPECT_THAT(port.Command("ATDT555;"), EndsWith("OK\r\n"));

    Buffer defaults(20);
    defaults[8] = 2;
    defaults[17] = 3;
    EXPECT_EQ(modem.node.driverKey.values["Default"].data, defaults);
    EXPECT_EQ(modem.node.driverKey.values["SetSpeakerVolumeMax"].data, Buffer{0});
}

TEST(Settings, LineDataIsKeptForTheNumbersLastDialled)
{
    // Without WDM 1.10 there are three slots.
    PcBench bench({.wdmVersion = 0x0100});
    Modem& modem = bench.Plug();
    const auto data = std::make_unique<V92LineData>();
    data->valid = true;
    data->positionCount = 1;
    const auto learn = [&](uint32_t number) {
        data->phase2Word = int32_t(number);
        ReportFromCore(modem, Status::V92_DATA_CHANGED, &static_cast<const V92LineKey&>(V92LineKey{number}),
                       data.get());
    };
    const auto recall = [&](uint32_t number) {
        const CoreLock lock(RecordOf(modem).hw);
        ReportFromCore(modem, Status::NEW_NUMBER, &static_cast<const V92LineKey&>(V92LineKey{number}));
        return StoredLineData().valid ? StoredLineData().phase2Word : 0;
    };

    ComPort port("COM3");
    for (const uint32_t number : {1, 2, 3})
        learn(number);
    EXPECT_EQ(recall(1), 1);
    learn(4);
    port.Close();
    EXPECT_THAT(modem.node.driverKey.values["V92Data"].data, SizeIs(3 * 5300));

    port.Open("COM3");
    EXPECT_THAT((std::array{recall(1), recall(2), recall(3), recall(4)}), ElementsAre(1, 0, 3, 4));
}
