// Putting a country's settings into force.
#include "controller/settings/country.h"

#include "base/format.h"
#include "controller/call/originate.h"
#include "controller/settings/fields.h"
#include "controller/settings/identity.h"
#include "controller/settings/profile.h"
#include "controller/voice/voice.h"
#include "signal/dsp/scalar.h"
#include "signal/tones/call_progress.h"

namespace {

/// The S-registers that a country may govern.
constexpr Reg COUNTRY_S_REGISTERS[] = {
    Reg::BLIND_DIAL_WAIT,      Reg::CARRIER_WAIT,  Reg::COMMA_PAUSE,      Reg::CARRIER_LOSS_DELAY, Reg::DTMF_DURATION,
    Reg::LINE_TONE_OPTIONS,    Reg::FLASH_TIME,    Reg::INACTIVITY_TIMER, Reg::DIAL_OPTIONS,       Reg::DIAL_TONE_WAIT,
    Reg::COUNTRY_DIAL_OPTIONS, Reg::DATA_TX_LEVEL, Reg::FAX_TX_LEVEL,     Reg::DTMF_LEVEL,         Reg::DTMF_HIGH_LEVEL,
};

/// The detector's power reading from which the country's levels are counted down.
constexpr uint32_t REFERENCE_POWER = 4699;

/// How a detector parameter is made from the registers: from a level in dB, or from this many registers as they are.
enum Source : int { LEVEL = 0, VALUE = 1, BANDS = 4, CADENCE = 8 };

struct DetectorSetting {
    CpdParameter parameter;
    Reg first;
    Source source;
};

constexpr DetectorSetting DETECTOR_SETTINGS[] = {
    {CpdParameter::DIAL_TONE_LEVEL, Reg::DIAL_TONE_LEVEL, LEVEL},
    {CpdParameter::DIAL_TONE_BANDS, Reg::DIAL_TONE_BANDS, BANDS},
    {CpdParameter::DIAL_TONE_TIME, Reg::DIAL_TONE_TIME, VALUE},
    {CpdParameter::DIAL_TONE_GAP, Reg::DIAL_TONE_GAP, VALUE},
    {CpdParameter::RINGBACK_LEVEL, Reg::RINGBACK_LEVEL, LEVEL},
    {CpdParameter::RINGBACK_BANDS, Reg::RINGBACK_BANDS, BANDS},
    {CpdParameter::BUSY_LEVEL, Reg::BUSY_LEVEL, LEVEL},
    {CpdParameter::BUSY_BANDS, Reg::BUSY_BANDS, BANDS},
    {CpdParameter::REORDER_LEVEL, Reg::REORDER_LEVEL, LEVEL},
    {CpdParameter::REORDER_BANDS, Reg::REORDER_BANDS, BANDS},
    {CpdParameter::SECONDARY_DIAL_LEVEL, Reg::SECONDARY_DIAL_LEVEL, LEVEL},
    {CpdParameter::SECONDARY_DIAL_BANDS, Reg::SECONDARY_DIAL_BANDS, BANDS},
    {CpdParameter::RINGBACK_CADENCE, Reg::RINGBACK_CADENCE, CADENCE},
    {CpdParameter::BUSY_CADENCE, Reg::BUSY_CADENCE, CADENCE},
    {CpdParameter::REORDER_CADENCE, Reg::REORDER_CADENCE, CADENCE},
    {CpdParameter::SECONDARY_DIAL_CADENCE, Reg::SECONDARY_DIAL_CADENCE, CADENCE},
    {CpdParameter::SIGNAL_LEVEL, Reg::MODEM_SIGNAL_LEVEL, LEVEL},
};

uint32_t Threshold(Reg level)
{
    return DspDbToPower(static_cast<int16_t>(DspPowerToDb(REFERENCE_POWER) - 16 * CtlGetExtRegister(level)));
}

void SendToDetector(const DetectorSetting& row)
{
    CoreMessage message{Message::SET_DETECTOR_PARAMETER, row.parameter};
    if (row.source == LEVEL)
        message.Set(2, Threshold(row.first));
    for (int index = 0; index < row.source; ++index)
        message.Set(2 + index, CtlGetExtRegister(row.first + index));
    CoreDispatchMessage(message);
}

void RequestOfLine(LineRequest request, Reg first)
{
    CtlReport(Status::LINE_REQUEST, request, CtlGetExtRegister(first), CtlGetExtRegister(first + 1));
}

} // namespace

bool CtlSelectCountry(int32_t code)
{
    CountryState& country = CtlCountry();
    if (code == country.code)
        return true;
    if (!setting::COUNTRY_SELECTABLE.IsOn() || !CtlApplyCountryByCode(code))
        return false;

    country.code = static_cast<uint8_t>(code);
    CtlLoadFactoryDefaults();
    if (StoredProfileRecord* profile = CtlProfileRecord()) {
        profile->countryCode = country.code;
        for (int number = 0; number < STORED_PROFILES; ++number)
            CtlSaveProfile(number);
    }
    BlkClearTemporary();
    CtlReport(Status::COUNTRY_CHANGED, code);
    return true;
}

bool CtlSelectCountryByCode(uint32_t registerCode)
{
    return CtlSelectCountry(CtlCountryOfRegisterCode(registerCode));
}

int32_t CtlGetCountryRegisterCode()
{
    return CtlRegisterCodeOfCountry(CtlCountry().code);
}

bool CtlApplyCountryByCode(int32_t code)
{
    const CountryRecord* record = CtlFindCountry(CtlCountry().list, code);
    return record ? CtlApplyCountryRecord(*record) : code == COUNTRY_UNITED_STATES;
}

bool CtlApplyCountryRecord(const CountryRecord& country)
{
    IdentityState& identity = CtlIdentity();
    CoreFormatDecimal(static_cast<uint8_t>(country.code), identity.countryNumber, 0);
    identity.Slot(InfoSlot::COUNTRY_SUMMARY) = identity.countryNumber;
    identity.Slot(InfoSlot::COUNTRY_NAME) = country.name;

    CtlInitRegisterTables();
    for (const RegisterDescriptor* row = country.sRegisters; row && row->number != END_OF_REGISTER_ROWS; ++row) {
        if (!CtlSetSRegRange(*row))
            return false;
    }
    for (int index = 0; country.countryRegisterValues && index < COUNTRY_REGISTER_COUNT; ++index)
        CtlSetRegisterDefault(FIRST_COUNTRY_REG + index, country.countryRegisterValues[index]);
    CtlApplyCountrySettings();
    return true;
}

void CtlRestoreCountryDefaults()
{
    for (const Reg number : COUNTRY_S_REGISTERS)
        CtlSetRegister(number, CtlFindDescriptor(number)->defaultValue);
    for (Reg number = FIRST_COUNTRY_REG; number <= LAST_EXTENDED_REG; number = number + 1)
        CtlSetRegister(number, CtlRegisters().extRegisterDefault[ExtIndex(number)]);
    CtlApplyCountrySettings();
}

void CtlApplyCountrySettings()
{
    RequestOfLine(LineRequest::RING_FREQUENCIES, Reg::RING_MIN_FREQUENCY);
    RequestOfLine(LineRequest::COUNTRY_SETTINGS, Reg::LINE_SETTING_FIRST);
    CtlReport(Status::HARDWARE_CONFIGURATION, CtlGetExtRegister(Reg::HARDWARE_CONFIGURATION));
}

void CpdSendCountryParameters()
{
    CtlResetCallProgressCounters();
    std::ranges::for_each(DETECTOR_SETTINGS, SendToDetector);
    Dispatch(Message::SET_DETECTOR_PARAMETER, CpdParameter::BUSY_CYCLES, setting::BUSY_CYCLES.Get());
    CpdSendInterferenceLevel();
    VoiceOnDetectorConfigured();
}

void CpdSendInterferenceLevel()
{
    const bool watched = CtlGetSigned(Reg::INTERFERENCE_LEVEL) > 0;
    Dispatch(Message::SET_DETECTOR_PARAMETER, CpdParameter::INTERFERENCE_LEVEL,
             watched ? Threshold(Reg::INTERFERENCE_LEVEL) : INT32_MAX);
}
