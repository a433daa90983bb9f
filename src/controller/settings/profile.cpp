// Checking, loading and saving the stored profile.
#include "controller/settings/profile.h"

#include "base/shell.h"
#include "controller/controller.h"
#include "controller/settings/check_word.h"
#include "controller/settings/country.h"

namespace {

uint16_t ContentCheck(const StoredProfileRecord& record)
{
    return CheckWord(&record, offsetof(StoredProfileRecord, buildCheck));
}

uint16_t BuildCheck()
{
    const uint16_t product = CheckWord(DrvGetProductText(), DrvGetProductTextMax());
    return CheckWord(DrvGetBuildDateText(), DrvGetBuildDateLength(), product);
}

/// The check words are no proof against a record written by hand.
bool WellFormed(const StoredProfileRecord& record)
{
    const auto terminated = [](const StoredNumber& number) { return std::ranges::find(number, '\0') != number.end(); };
    return record.powerUpProfile < STORED_PROFILES && std::ranges::all_of(record.numbers, terminated);
}

void Rebuild(StoredProfileRecord& record)
{
    Zero(record);
    record.countryCode = CtlCountry().code;
    CtlResetConnectionInfo(record.lastCall, Cause::NO_PREVIOUS_CALL);
    for (int number = 0; number < STORED_PROFILES; ++number)
        CtlSaveProfile(number);
}

} // namespace

bool CtlProfileValid(const StoredProfileRecord* record)
{
    return record && record->contentCheck == ContentCheck(*record) && record->buildCheck == BuildCheck() &&
           WellFormed(*record);
}

StoredProfileRecord* CtlValidProfile()
{
    return CtlProfileValid() ? CtlProfileRecord() : nullptr;
}

bool CtlSealProfile()
{
    StoredProfileRecord* record = CtlProfileRecord();
    if (!record || !WellFormed(*record))
        return false;
    record->contentCheck = ContentCheck(*record);
    record->buildCheck = BuildCheck();
    CtlReport(Status::PROFILE_CHANGED);
    return true;
}

bool CtlLoadProfile(int number)
{
    const StoredProfileRecord* record = CtlValidProfile();
    if (record)
        CtlLoadRegisterValues(record->profiles[number]);
    return record;
}

bool CtlSaveProfile(int number)
{
    if (StoredProfileRecord* record = CtlProfileRecord())
        record->profiles[number] = CtlRegisters().values;
    return CtlSealProfile();
}

void CtlRestoreFromProfile()
{
    StoredProfileRecord* record = CtlProfileRecord();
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
