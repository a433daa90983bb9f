// The stored profile: what the controller keeps between sessions of the port. The shell owns the record.
#pragma once

#include "controller/call/blacklist.h"
#include "controller/call/connection_info.h"
#include "controller/settings/registers.h"

constexpr int STORED_PROFILES = 2;
constexpr int STORED_NUMBERS = 4;
constexpr int MAX_STORED_NUMBER = 128;

using StoredNumber = std::array<char, MAX_STORED_NUMBER + 1>;

struct StoredProfileRecord {
    uint8_t powerUpProfile;
    uint8_t countryCode;
    ConnectionInfo lastCall;
    BlacklistEntries blacklist;
    uint32_t blacklistClock;
    std::array<RegisterValues, STORED_PROFILES> profiles;
    std::array<StoredNumber, STORED_NUMBERS> numbers;
    uint32_t buildCheck;   ///< ties the record to the driver build that wrote it
    uint32_t contentCheck; ///< covers everything before buildCheck
};

static_assert(offsetof(StoredProfileRecord, lastCall) == 4 && offsetof(StoredProfileRecord, blacklist) == 116);
static_assert(offsetof(StoredProfileRecord, profiles) == 1016 && offsetof(StoredProfileRecord, numbers) == 1142);
static_assert(offsetof(StoredProfileRecord, buildCheck) == 1660 && sizeof(StoredProfileRecord) == 1668);

/// The shell's record, valid or not; null if the shell has given none.
StoredProfileRecord*& CtlProfileRecord();

inline void CtlSetProfileRecord(StoredProfileRecord* record)
{
    CtlProfileRecord() = record;
}

/// Whether a record is undamaged and was written by this build.
bool CtlProfileValid(const StoredProfileRecord* record = CtlProfileRecord());
/// The record if it is valid, else null.
StoredProfileRecord* CtlValidProfile();

/// Makes the record valid after a change and tells the shell; false without a record.
bool CtlSealProfile();
bool CtlLoadProfile(int number);
bool CtlSaveProfile(int number);

/// Takes the country, the last call and the power-up settings from the record, first rebuilding an invalid one.
void CtlRestoreFromProfile();
