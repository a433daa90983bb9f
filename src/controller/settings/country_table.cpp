// The names and codes of the countries, and the settings of those that differ from the built-in defaults.
#include "controller/settings/country_table.h"

#include "controller/settings/register_defaults.h"

#include <algorithm>

namespace {

constexpr RegisterDescriptor END_OF_ROWS{END_OF_REGISTER_ROWS};

/// A row that changes only the default of a register.
consteval RegisterDescriptor Default(Reg number, uint8_t value)
{
    RegisterDescriptor row = *std::ranges::find(BUILT_IN_DESCRIPTORS, Raw(number), &RegisterDescriptor::number);
    row.defaultValue = value;
    return row;
}

constexpr RegisterDescriptor JAPAN_ROWS[] = {
    Ranged(Reg::AUTO_ANSWER_RINGS, 0, 1, 15),
    Ranged(Reg::BLIND_DIAL_WAIT, 4, 4, 255),
    Ranged(Reg::CARRIER_WAIT, 50, 35, 59),
    Ranged(Reg::COMMA_PAUSE, 2, 2, 65),
    Ranged(Reg::DTMF_DURATION, 70, 70, 150),
    Default(Reg::DIAL_OPTIONS, 0x3F),
    Default(Reg::COUNTRY_DIAL_OPTIONS, 0x80),
    Default(Reg::V92_OPTIONS, 0x12),
    Default(Reg::CALLER_ID_MODE, 1),
    Ranged(Reg::DATA_TX_LEVEL, 15, 15, 25),
    Ranged(Reg::FAX_TX_LEVEL, 15, 15, 25),
    Ranged(Reg::DTMF_LEVEL, 7, 5, 25),
    END_OF_ROWS,
};

constexpr RegisterDescriptor UNITED_KINGDOM_ROWS[] = {
    Ranged(Reg::BLIND_DIAL_WAIT, 3, 3, 7),  Ranged(Reg::CARRIER_WAIT, 50, 30, 60),  Ranged(Reg::COMMA_PAUSE, 2, 2, 20),
    Ranged(Reg::DTMF_DURATION, 90, 90, 90), Default(Reg::LINE_TONE_OPTIONS, 0xA8),  Default(Reg::FLASH_TIME, 10),
    Ranged(Reg::DTMF_LEVEL, 8, 8, 25),      Ranged(Reg::DTMF_HIGH_LEVEL, 6, 6, 25), END_OF_ROWS,
};

constexpr RegisterDescriptor KOREA_ROWS[] = {
    Unranged(Reg::DATA_TX_LEVEL, 10),
    Unranged(Reg::FAX_TX_LEVEL, 10),
    Unranged(Reg::DTMF_LEVEL, 6),
    Unranged(Reg::DTMF_HIGH_LEVEL, 0),
    END_OF_ROWS,
};

// clang-format off
constexpr ExtRegisterValues JAPAN_VALUES = WithRuns(BUILT_IN_EXT_REGISTERS, {
    {Reg::BARRING_ATTEMPTS, {3}},
    {Reg::BARRING_TIME, {180}},
    {Reg::PULSE_MAKE, {34}},
    {Reg::PULSE_BREAK, {66}},
    {Reg::DIAL_TONE_GAP, {250}},
    {Reg::DTMF_ON, {110}},
    {Reg::DTMF_OFF, {110}},
    {Reg::RING_MIN_OFF, {800}},
    {Reg::REORDER_CADENCE, {0, 0, 0, 0, 0, 0, 0, 0}},
    {Reg::HARDWARE_CONFIGURATION, {0x08}},
    {Reg::LINE_OPTIONS, {0x4180}},
    {Reg::LINE_SETTING_SECOND, {640}},
});

constexpr ExtRegisterValues UNITED_KINGDOM_VALUES = WithRuns(BUILT_IN_EXT_REGISTERS, {
    {Reg::BARRING_ATTEMPTS, {15}},
    {Reg::BARRING_TIME, {7200}},
    {Reg::PULSE_MAKE, {34}},
    {Reg::PULSE_BREAK, {68}},
    {Reg::PULSE_PAUSE, {800}},
    {Reg::DIAL_TONE_BANDS, {310, 640, 0, 0}},
    {Reg::RINGBACK_BANDS, {310, 640, 0, 0}},
    {Reg::BUSY_CADENCE, {100, 1000, 220, 1000, 100, 1000, 220, 1000}},
    {Reg::RINGBACK_LEVEL, {38}},
    {Reg::BUSY_LEVEL, {38}},
    {Reg::REORDER_LEVEL, {38}},
    {Reg::SECONDARY_DIAL_LEVEL, {38}},
    {Reg::HARDWARE_CONFIGURATION, {0xD9}},
});

constexpr ExtRegisterValues AUSTRALIA_VALUES = WithRuns(BUILT_IN_EXT_REGISTERS, {
    {Reg::BARRING_ATTEMPTS, {10}},
    {Reg::BARRING_TIME, {7200}},
    {Reg::REDIAL_DELAY, {60}},
    {Reg::DIAL_TONE_TIME, {2500}},
    {Reg::LINE_SETTING_SECOND, {640}},
});
// clang-format on

struct Country {
    const char* name;
    int32_t code;
    int32_t registerCode;
    const RegisterDescriptor* rows;
    const ExtRegisterValues* values;
};

/// Where a code appears twice, the first row is the one found.
constexpr Country COUNTRIES[] = {
    {"United States", 181, 0x19},
    {"Australia", 9, 0x01, nullptr, &AUSTRALIA_VALUES},
    {"Belgium", 15, 0x02},
    {"Denmark", 49, 0x03},
    {"Finland", 60, 0x04},
    {"France", 61, 0x05},
    {"Germany", 4, 0x06},
    {"Netherlands", 123, 0x07},
    {"Italy", 89, 0x08},
    {"New Zealand", 126, 0x09},
    {"Norway", 130, 0x0A},
    {"Spain", 160, 0x0B},
    {"Sweden", 165, 0x0C},
    {"Switzerland", 166, 0x0D},
    {"United Kingdom", 180, 0x0E, UNITED_KINGDOM_ROWS, &UNITED_KINGDOM_VALUES},
    {"Austria", 10, 0x0F},
    {"Japan", 0, 0x10, JAPAN_ROWS, &JAPAN_VALUES},
    {"China", 38, 0x11},
    {"Korea", 97, 0x12, KOREA_ROWS},
    {"DPR Korea", 48, 0xAD, KOREA_ROWS},
    {"Malaysia", 108, 0x13},
    {"Singapore", 156, 0x14},
    {"Taiwan", 254, 0x15},
    {"Thailand", 169, 0x16},
    {"Indonesia", 84, 0x17},
    {"Portugal", 139, 0x18},
    {"Ireland", 87, 0x1A},
    {"Hong Kong", 80, 0x1B},
    {"Canada", 32, 0x1C},
    {"Mexico", 115, 0x1D},
    {"India", 83, 0x1E},
    {"Vietnam", 188, 0x1F},
    {"Philippines", 137, 0x20},
    {"Greece", 70, 0x21},
    {"Hungary", 81, 0x22},
    {"Turkey", 174, 0x23},
    {"South Africa", 159, 0x24},
    {"Poland", 138, 0x25},
    {"Slovenia", 198, 0x26},
    {"Slovakia", 197, 0x27},
    {"Czech Republic", 46, 0x28},
    {"Luxembourg", 105, 0x29},
    {"Brazil", 22, 0x2B},
    {"Bulgaria", 27, 0x2C},
    {"Cyprus", 45, 0x2D},
    {"Iceland", 82, 0x2E},
    {"Russia", 184, 0x2F},
    {"Israel", 88, 0x30},
    {"Saudi Arabia", 152, 0x31},
    {"Pakistan", 132, 0x32},
    {"Argentina", 7, 0x33},
    {"Bolivia", 20, 0x34},
    {"Chile", 37, 0x35},
    {"Colombia", 39, 0x36},
    {"Ecuador", 53, 0x37},
    {"Panama", 133, 0x38},
    {"Peru", 136, 0x39},
    {"Liechtenstein", 104, 0x42},
    {"United Arab Emirates", 179, 0x43},
    {"Kuwait", 98, 0x48},
    {"Oman", 131, 0x4B},
    {"Lebanon", 100, 0x4D},
    {"Egypt", 54, 0x45},
    {"Bangladesh", 13, 0x4C},
    {"Sri Lanka", 161, 0x4A},
    {"Latvia", 248, 0x52},
    {"Lithuania", 249, 0x50},
    {"Estonia", 250, 0x51},
    {"Romania", 142, 0x49},
    {"Malta", 112, 0x53},
    {"Morocco", 119, 0x54},
    {"Europe", 251, 0x2A},
    {"Venezuela", 187, 0x3A},
    {"Uruguay", 183, 0x3C},
    {"El Salvador", 55, 0x59},
    {"Honduras", 79, 0x5B},
    {"Guatemala", 73, 0x3F},
    {"Dominican Republic", 51, 0x5C},
    {"Paraguay", 135, 0x3B},
    {"Puerto Rico", 140, 0x3D},
    {"British Virgin Islands", 25, 0x3E},
    {"Costa Rica", 43, 0x40},
    {"Nicaragua", 127, 0x41},
    {"Azerbaijan", 247, 0x55},
    {"Jordan", 94, 0x56},
    {"Ukraine", 178, 0x44},
    {"Tunisia", 173, 0x58},
    {"Belize", 16, 0x5A},
    {"Jamaica", 91, 0x5D},
    {"Haiti", 78, 0x5E},
    {"Cayman Islands", 34, 0x5F},
    {"Aruba", 243, 0x60},
    {"Bahamas", 11, 0x61},
    {"Barbados", 14, 0x46},
    {"Saint Lucia", 147, 0x62},
    {"Trinidad", 172, 0x63},
    {"Grenada", 71, 0x64},
    {"Brunei", 26, 0x65},
    {"Belarus", 30, 0x4E},
    {"Croatia", 245, 0x4F},
    {"Senegal", 153, 0x66},
    {"Bahrain", 12, 0x67},
    {"Kenya", 95, 0x68},
    {"Monaco", 116, 0x69},
    {"Qatar", 141, 0x6A},
    {"Gibraltar", 69, 0x6B},
    {"Papua New Guinea", 134, 0x70},
    {"Georgia", 236, 0x6C},
    {"Kazakhstan", 237, 0x6D},
    {"Kyrgyzstan", 238, 0x6E},
    {"Tajikistan", 239, 0x6F},
    {"Turkmenistan", 240, 0x71},
    {"Turkmenistan", 240, 0x71},
    {"Uzbekistan", 241, 0x72},
    {"Serbia and Montenegro", 193, 0x57},
    {"Albania", 1, 0x74},
    {"Algeria", 2, 0x75},
    {"Angola", 67, 0x76},
    {"Antigua and Barbuda", 6, 0x77},
    {"Benin", 17, 0x78},
    {"Bermuda", 18, 0x79},
    {"Botswana", 21, 0x7A},
    {"Burkina Faso", 182, 0x7B},
    {"Burundi", 29, 0x7C},
    {"Cambodia", 47, 0x7D},
    {"Cameroon", 31, 0x7E},
    {"Cape Verde", 33, 0x7F},
    {"Central African Republic", 35, 0x80},
    {"Chad", 36, 0x81},
    {"Democratic Republic of the Congo", 194, 0xA8},
    {"Republic of the Congo", 41, 0x82},
    {"Djibouti", 50, 0x83},
    {"Equatorial Guinea", 56, 0x84},
    {"French Guiana", 244, 0x85},
    {"Gabon", 64, 0x86},
    {"Gambia", 65, 0x87},
    {"Ghana", 68, 0x88},
    {"Guadeloupe", 252, 0x89},
    {"Guam", 72, NO_REGISTER_CODE},
    {"Guinea", 75, 0x8A},
    {"Guinea-Bissau", 76, 0x8B},
    {"Guyana", 77, 0x8C},
    {"Cote d'Ivoire", 90, 0x8D},
    {"Laos", 99, 0x8E},
    {"Liberia", 102, 0x8F},
    {"Madagascar", 107, 0x90},
    {"Mali", 111, 0x91},
    {"Martinique", 253, 0x92},
    {"Mauritius", 114, 0x94},
    {"Mozambique", 120, 0x95},
    {"Namibia", 235, 0x96},
    {"Nepal", 122, 0x97},
    {"Netherlands Antilles", 124, 0x98},
    {"Niger", 128, 0x99},
    {"Nigeria", 129, 0x9A},
    {"Rwanda", 143, 0x9B},
    {"Sao Tome and Principe", 150, 0x9C},
    {"Sierra Leone", 155, 0x9D},
    {"Saint Kitts and Nevis", 144, 0x9E},
    {"Saint Vincent and the Grenadines", 151, 0x9F},
    {"Suriname", 163, 0xA0},
    {"Syria", 167, 0xA1},
    {"Tanzania", 168, 0xA2},
    {"Togo", 170, 0xA3},
    {"US Virgin Islands", 234, 0xA4},
    {"Yemen", 191, 0xA5},
    {"Zimbabwe", 196, 0xA6},
    {"Bosnia and Herzegovina", 242, 0xA7},
    {"East Timor", 246, 0xA9},
    {"Macau", 106, 0xAA},
    {"Malawi", 109, 0xAB},
    {"New Caledonia", 125, 0xAC},
    {"Swaziland", 164, 0x73},
    {"Armenia", 255, 0xAE},
    {"Moldova", 253, 0xAF},
    {"Inmarsat Atlantic West", 219, 0xB0},
    {"Inmarsat Indian", 204, 0xB1},
    {"Inmarsat Pacific", 221, 0xB2},
    {"Inmarsat Atlantic East", 206, 0xB3},
    {"Inmarsat", 207, 0xB4},
    {"International Free Phone Service", 208, 0xB5},
};

/// An S133 code whose country has no built-in record, though the registry may supply one.
constexpr Country UNLISTED_COUNTRY{nullptr, 113, 0x93};

constexpr auto RECORDS = [] {
    std::array<CountryRecord, std::size(COUNTRIES) + 1> records{};
    std::ranges::transform(COUNTRIES, records.begin(), [](const Country& country) {
        const uint32_t* values = country.values ? &(*country.values)[ExtIndex(FIRST_COUNTRY_REG)] : nullptr;
        return CountryRecord{country.name, country.code, country.rows, values};
    });
    records.back().code = END_OF_COUNTRIES;
    return records;
}();

int32_t Convert(int32_t value, int32_t Country::*from, int32_t Country::*to)
{
    const Country* country = std::ranges::find(COUNTRIES, value, from);
    if (country != std::end(COUNTRIES))
        return country->*to;
    return value == UNLISTED_COUNTRY.*from ? UNLISTED_COUNTRY.*to : -1;
}

} // namespace

const CountryRecord* CtlBuiltInCountries()
{
    return RECORDS.data();
}

const CountryRecord* CtlFindCountry(const CountryRecord* list, int32_t code)
{
    for (; list && list->code != END_OF_COUNTRIES; ++list) {
        if (list->code == code)
            return list;
    }
    return nullptr;
}

int32_t CtlCountryOfRegisterCode(uint32_t registerCode)
{
    return registerCode <= UINT8_MAX ? Convert(registerCode, &Country::registerCode, &Country::code) : -1;
}

int32_t CtlRegisterCodeOfCountry(int32_t code)
{
    return Convert(code, &Country::code, &Country::registerCode);
}
