// The identification texts of I and the profile listings of &V.
#include "base/shell.h"
#include "controller/call/call.h"
#include "controller/commands/handlers.h"
#include "controller/dte/command_line.h"
#include "controller/settings/country.h"
#include "controller/settings/identity.h"
#include "controller/settings/profile.h"
#include "signal/dsp/bits.h"

using namespace setting;

namespace {

constexpr uint32_t SIGNATURE_SLOT = 255;
constexpr uint32_t SIGNATURE_HISTORY = 0x51524E4D;

/// Scrambled with GPA, so that it does not show in the driver's file.
constexpr std::array<uint8_t, 43> SIGNATURE{0xFC, 0xA3, 0xFD, 0xF3, 0x81, 0x0E, 0x90, 0x9D, 0x87, 0x2C, 0x8B,
                                            0x01, 0x1F, 0x81, 0x3E, 0xC9, 0x95, 0x0D, 0x35, 0x7E, 0x26, 0xDD,
                                            0x61, 0x6C, 0x90, 0x2B, 0xFD, 0xB0, 0xC3, 0x6B, 0xFA, 0xDA, 0x2B,
                                            0xB5, 0xBB, 0xE0, 0x5F, 0xB6, 0xA8, 0xF5, 0xD7, 0xB8, 0x0C};

bool PrintSignature()
{
    std::array<uint8_t, SIGNATURE.size() + 1> text{};
    uint32_t history = SIGNATURE_HISTORY;
    DspDescrambleGpa(SIGNATURE, text, history);
    return AtReply("\r\n%s\r\n", reinterpret_cast<const char*>(text.data()));
}

void PrintSummary(IdentityState& identity)
{
    CtlPrintf("\r\n%s, ", DrvGetVersionText());
    for (const InfoSlot slot : {InfoSlot::CONTROLLER, InfoSlot::CODEC}) {
        if (identity.Slot(slot))
            CtlPrintf("%s, ", identity.Slot(slot));
    }
    CtlPrintf("%2h\r\n", CtlGetCountryRegisterCode());
}

void PrintSlot(IdentityState& identity, InfoSlot slot)
{
    const uint32_t id = slot == InfoSlot::CONTROLLER ? identity.controllerId
                        : slot == InfoSlot::CODEC    ? identity.codecId
                                                     : 0;
    CtlPrintf(id ? "\r\n%s ID:%H\r\n" : "\r\n%s\r\n", identity.Slot(slot), id);
}

void PrintUnnamedCountry()
{
    const uint8_t code = CtlCountry().code;
    const bool northAmerica = code == COUNTRY_UNITED_STATES || code == COUNTRY_CANADA;
    CtlPrintf(northAmerica ? "\r\nNorth America\r\n" : "\r\nCountry Code %3b\r\n", code);
}

struct ListedField {
    const char* command;
    const Setting& field;
};

constexpr ListedField LISTED_FIELDS[] = {
    {"B", BELL_MODE},
    {"L", SPEAKER_VOLUME},
    {"M", SPEAKER_MODE},
    {"E", ECHO_COMMANDS},
    {"N", AUTOMODE},
    {"Q", QUIET},
    {"V", VERBOSE},
    {"W", PROGRESS_REPORTS},
    {"X", RESULT_LEVEL},
    {"Y", LONG_SPACE_DISCONNECT},
    {"&C", DCD_FOLLOWS_CARRIER},
    {"&D", DTR_ACTION},
    {"&G", GUARD_TONE},
    {"&J", JACK_TYPE},
    {"&K", FLOW_CONTROL},
    {"&L", LEASED_LINE},
    {"&Q", OPERATING_MODE},
    {"&S", DSR_FOLLOWS_CALL},
    {"%C", COMPRESSION},
    {"%E", AUTO_RETRAIN},
    {"\\J", LIMIT_TO_DTE_RATE},
};

/// The argument of &Q that selects each OperatingMode.
constexpr uint8_t MODE_ARGUMENTS[8] = {0, 1, 8, 9, 4, 5, 6, 7};

void AtListProfile(const char* title, const RegisterValues& values)
{
    constexpr int REGISTERS_PER_LINE = 9;
    CtlPrintf("\r\n%s\r\n", title);
    for (const auto& [command, field] : LISTED_FIELDS) {
        const uint32_t value = field.bits.Of(CtlGetSRegFrom(field.reg, values));
        CtlPrintf("%s%1d ", command, &field == &OPERATING_MODE ? MODE_ARGUMENTS[value] : value);
    }
    CtlPrintf("\r\n");
    for (int index = 0; index < S_REGISTER_COUNT; ++index) {
        CtlPrintf("S%2d:%b ", CtlRegisters().descriptors[index].number, values[index]);
        if ((index + 1) % REGISTERS_PER_LINE == 0)
            CtlPrintf("\r\n");
    }
    CtlPrintf("\r\n");
}

bool ListProfiles()
{
    AtListProfile("ACTIVE PROFILE:", CtlRegisters().values);
    if (const StoredProfileRecord* stored = CtlValidProfile()) {
        AtListProfile("STORED PROFILE 0:", stored->profiles[0]);
        AtListProfile("STORED PROFILE 1:", stored->profiles[1]);
        CtlPrintf("\r\nTELEPHONE NUMBERS:\r\n");
        for (int slot = 0; slot < STORED_NUMBERS; ++slot)
            CtlPrintf("%D = %s\r\n", slot, stored->numbers[slot].data());
    }
    return true;
}

bool ListExtended(const char* title, Reg first, Reg last, const char* format, int perLine)
{
    if (CtlCommands().debugLevel == 0)
        return false;
    CtlPrintf("\r\n%s CONFIGURATION REGISTERS:\r\n", title);
    for (Reg number = first; number <= last; number = number + 1) {
        CtlPrintf(format, number, CtlGetExtRegister(number), CtlGetExtRegister(number));
        if ((Raw(number) + 1) % perLine == 0)
            CtlPrintf("\r\n");
    }
    return true;
}

} // namespace

bool AtIdentify(CommandLine& line)
{
    const uint32_t number = AtParseNumber(line);
    if (CtlIsClass(ServiceClass::VOICE))
        return false;
    if (number >= INFO_SLOTS)
        return number == SIGNATURE_SLOT && CtlCommands().debugLevel == DEBUG_FULL && PrintSignature();

    IdentityState& identity = CtlIdentity();
    const auto slot = static_cast<InfoSlot>(number);
    if (slot == InfoSlot::COUNTRY_SUMMARY)
        PrintSummary(identity);
    else if (identity.Slot(slot) && slot != InfoSlot::PRODUCT_CHECKSUM)
        PrintSlot(identity, slot);
    else if (slot == InfoSlot::COUNTRY_NAME)
        PrintUnnamedCountry();
    else if (slot == InfoSlot::STATISTICS)
        CtlPrintStatistics();
    return true;
}

bool AtShowProfiles(CommandLine& line)
{
    switch (AtParseNumber(line)) {
    case 0: return ListProfiles();
    case 1: return ListExtended("SPECIAL", FIRST_EXTENDED_REG, FIRST_COUNTRY_REG + -1, "S%3d:%10l(%10x)    ", 2);
    case 2: return ListExtended("INTERNATIONAL", FIRST_COUNTRY_REG, LAST_EXTENDED_REG, "S%3d:%10l    ", 4);
    default: return false;
    }
}
