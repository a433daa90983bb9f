// Checking, loading and saving the stored profile.
#include "controller/settings/profile.h"

#include "base/shell.h"
#include "controller/controller.h"
#include "controller/settings/check_word.h"
#include "controller/settings/country.h"

namespace {

uint16_t ContentCheck(const StoredProfile& record)
{
    return CheckWord(&record, offsetof(StoredProfile, buildCheck));
}

uint16_t BuildCheck()
{
    const uint16_t product = CheckWord(DrvGetProductText(), DrvGetProductTextMax());
    return CheckWord(DrvGetBuildDateText(), DrvGetBuildDateLength(), product);
}

/// The check words are no proof against a record written by hand.
bool WellFormed(const StoredProfile& record)
{
    const auto terminated = [](const StoredNumber& number) { return std::ranges::find(number, '\0') != number.end(); };
    return record.powerUpProfile < STORED_PROFILES && std::ranges::all_of(record.numbers, terminated);
}

void Rebuild(StoredProfile& record)
{
    Zero(record);
    record.countryCode = CtlCountry().code;
    CtlResetConnectionInfo(record.lastCall, Cause::NO_PREVIOUS_CALL);
    for (int number = 0; number < STORED_PROFILES; ++number)
        CtlSaveProfile(number);
}

} // namespace

bool CtlProfileValid(const StoredProfile* record)
{
    return record && record->contentCheck == ContentCheck(*record) && record->buildCheck == BuildCheck() &&
           WellFormed(*record);
}

StoredProfile* CtlValidProfile()
{
    return CtlProfileValid() ? CtlProfileRecord() : nullptr;
}

bool CtlSealProfile()
{
    StoredProfile* record = CtlProfileRecord();
    if (!record || !WellFormed(*record))
        return false;
    record->contentCheck = ContentCheck(*record);
    record->buildCheck = BuildCheck();
    CtlReport(Status::PROFILE_CHANGED);
    return true;
}

bool CtlLoadProfile(int number)
{
    const StoredProfile* record = CtlValidProfile();
    if (record)
        CtlLoadRegisterValues(record->profiles[number]);
    return record;
}

bool CtlSaveProfile(int number)
{
    if (StoredProfile* record = CtlProfileRecord())
        record->profiles[number] = CtlRegisters().values;
    return CtlSealProfile();
}

void CtlRestoreFromProfile()
{
    StoredProfile* record = CtlProfileRecord();
    if (!record)
        return;
    if (!CtlProfileValid())
        Rebuild(*record);

    if (record->countryCode != CtlCountry().code && CtlApplyCountryByCode(record->countryCode)) {
        CtlCountry().code = record->countryCode;
        CtlLoadFactoryDefaults();
    }
    CtlConnection() = record->lastCall;
    CtlLoadProfile(record->powerUpProfile);
}
