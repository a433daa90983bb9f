// What outlasts an instance: the profiles, the country and the line data of V.92.
#include "controller/settings/check_word.h"
#include "controller/settings/profile.h"
#include "controller/settings/stored_line_data.h"
#include "driver/services/shell_state.h"
#include "sim/host/core_host.h"

#include <gmock/gmock.h>

#include <cstring>
#include <numeric>

using testing::HasSubstr;

namespace {

using Record = std::vector<uint8_t>;

Record RecordAfter(std::string_view line)
{
    sim::CoreHost host;
    EXPECT_THAT(host.Command(line), HasSubstr("OK"));
    return host.profile;
}

int Read(sim::CoreHost& host, int number)
{
    CoreMessage message{Message::READ_REGISTER, number};
    host.Post(message);
    return message.Get(2);
}

int ReadFromNewInstance(const Record& record, int number)
{
    sim::CoreHost host({.profile = record});
    return Read(host, number);
}

TEST(StoredProfileRecord, BringsItsSettingsToTheNextInstance)
{
    EXPECT_EQ(ReadFromNewInstance(RecordAfter("ATS0=3&WS0=4"), 0), 3);
    EXPECT_EQ(ReadFromNewInstance(RecordAfter("ATS0=3&W0S0=4&W1&Y1"), 0), 4);

    sim::CoreHost host({.profile = RecordAfter("ATS0=3&W0S0=4&W1")});
    EXPECT_THAT(host.Command("ATZ1S0?ZS0?&FS0?"), HasSubstr("004\r\n\r\n003\r\n\r\n000"));
}

TEST(StoredProfileRecord, GivesWayToTheDefaultsWhenDamagedOrForeign)
{
    const Record good = RecordAfter("ATS0=3&W");
    for (const size_t offset : {0, 500, 1016, 1659, 1660, 1664}) {
        Record flipped = good;
        flipped[offset] ^= 1;
        EXPECT_EQ(ReadFromNewInstance(flipped, 0), 0) << offset;
    }

    // A right check word does not excuse a profile number out of range or a number without its end.
    for (const auto& [offset, length] : {std::pair{0, 1}, {1142, 129}}) {
        Record forged = good;
        std::fill_n(forged.begin() + offset, length, '7');
        const uint16_t check = CheckWord(forged.data(), 1660);
        std::memcpy(&forged[1664], &check, sizeof check);
        EXPECT_EQ(ReadFromNewInstance(forged, 0), 0) << offset;
    }

    DrvSetProductName("Another build");
    EXPECT_EQ(ReadFromNewInstance(good, 0), 0);
    DrvSetProductName(DEFAULT_PRODUCT_NAME);
    EXPECT_EQ(ReadFromNewInstance(good, 0), 3);
}

TEST(StoredProfileRecord, StaysValidWhenTheShellChangesIt)
{
    sim::CoreHost host({.profile = RecordAfter("ATS0=3&W")});
    EXPECT_TRUE(host.Post(Message::SET_REGISTER, Reg::SYMBOL_RATES, 0x17F));
    EXPECT_FALSE(host.Post(Message::SET_REGISTER, 602, 1));
    host.Post(Message::SAVE_BLACKLIST);
    EXPECT_EQ(ReadFromNewInstance(host.profile, 0), 3);
    EXPECT_EQ(ReadFromNewInstance(host.profile, 505), 0x17F);
}

TEST(Country, LimitsTheRegistersAndIsRemembered)
{
    sim::CoreHost host;
    EXPECT_THAT(host.Command("AT+GCI=B4;S7=100S7?"), HasSubstr("060"));
    EXPECT_EQ(host.Last(Status::COUNTRY_CHANGED)->Get(1), 180);
    EXPECT_EQ(host.Last(Status::HARDWARE_CONFIGURATION)->Get(1), 217);
    EXPECT_EQ(ReadFromNewInstance(host.profile, 526), 800);
    EXPECT_EQ(ReadFromNewInstance(host.profile, 11), 90);

    EXPECT_THAT(host.Command("AT+GCI=B5;S7=100S7?"), HasSubstr("100"));
    EXPECT_EQ(Read(host, 526), 700);
    EXPECT_THAT(host.Command("AT+GCI=61;S91=12"), HasSubstr("ERROR"));

    host.Post(Message::SET_COUNTRY_TABLE, nullptr);
    EXPECT_FALSE(host.Post(Message::SELECT_COUNTRY, 180));
    EXPECT_TRUE(host.Post(Message::SELECT_COUNTRY, 181));
}

TEST(V92Switch, OutlastsTheFactoryDefaults)
{
    sim::CoreHost host;
    host.Post(Message::ENABLE_V92, false);
    host.Command("AT&F");
    EXPECT_EQ(Read(host, 502), 0x1F80003B);
    host.Post(Message::ENABLE_V92, true);
    EXPECT_EQ(Read(host, 502), 0xB);
    EXPECT_EQ(Read(host, 599), 0);
}

TEST(StoredLineData, TravelsThroughItsRecordUnlessDamaged)
{
    V92LineData data{.qcSignal = 9, .phase2Word = 77, .padValue = 3, .marginScale = -5, .positionCount = 2};
    std::iota(data.equaliserTaps.begin(), data.equaliserTaps.end(), 1000);
    data.symbolRateRecords[0][0] = -2;
    data.phase2Values = {-1, 0, 0, 0, -1, 0};
    data.echoTapsValid = 1;

    StoredV92Record record{};
    EXPECT_EQ(CtlPackV92Data(data, record), 1325);
    EXPECT_EQ(record.wordCount, 1252u);
    for (const auto& [offset, value] : {std::pair{8, 9},
                                        {68, 2},
                                        {3912, 3},
                                        {3916, -5},
                                        {3956, 1000},
                                        {4376, -2},
                                        {4472, -1},
                                        {4488, 0xFFFF},
                                        {4528, 77},
                                        {5012, 1}})
        EXPECT_EQ(int32_t(record.payload[offset / 4 - 2]), value) << offset;

    V92LineData loaded{};
    StoredV92Record again{};
    ASSERT_TRUE(CtlUnpackV92Data(record, loaded));
    CtlPackV92Data(loaded, again);
    EXPECT_EQ(again.payload, record.payload);

    record.payload[100] ^= 1;
    EXPECT_FALSE(CtlUnpackV92Data(record, loaded));
    record.wordCount = 1324;
    EXPECT_FALSE(CtlUnpackV92Data(record, loaded));
    data.positionCount = 7;
    CtlPackV92Data(data, record);
    EXPECT_FALSE(CtlUnpackV92Data(record, loaded));
}

} // namespace
