// The limits that some countries set on redialling a number that did not answer.
#pragma once

#include "base/types.h"

#include <array>

constexpr int MAX_KEY_DIGITS = 30;

/// A number packed four bits to a digit, the first digit lowest. Byte 12 holds the count and the digits pass over it.
struct NumberKey {
    std::array<uint32_t, 4> words;

    bool operator==(const NumberKey&) const = default;
};

constexpr NumberKey NO_NUMBER_KEY{{~0u, ~0u, ~0u, ~0u}};

using NumberText = std::array<char, MAX_KEY_DIGITS + 1>;

/// Only the digits, the letters A to D, # and * of a dial string count.
NumberKey BlkPackNumber(const char* dialString);
NumberText BlkUnpackNumber(const NumberKey& key);

/// The bits of BlacklistEntry::flags.
constexpr uint8_t BLACKLIST_PERMANENT = Bit(0);
constexpr uint8_t BLACKLIST_IN_USE = Bit(1);
constexpr uint8_t BLACKLIST_BARRED = Bit(2);
constexpr uint8_t BLACKLIST_LISTED_BARRED = Bit(3);
constexpr uint8_t BLACKLIST_LISTED_DELAYED = Bit(4);

/// Part of the stored profile. Times are seconds of the blacklist clock.
struct BlacklistEntry {
    NumberKey key;
    uint32_t firstAttempt;
    uint32_t lastAttempt;
    uint8_t attempts;
    uint8_t flags;

    bool InUse() const { return flags & BLACKLIST_IN_USE; }
    /// Barred until the list is cleared, rather than for a time.
    bool BarredForGood() const { return flags & (BLACKLIST_PERMANENT | BLACKLIST_BARRED); }
};

static_assert(sizeof(BlacklistEntry) == 28);

using BlacklistEntries = std::array<BlacklistEntry, 32>;

struct BlacklistState {
    BlacklistEntries entries;
    std::array<NumberKey, 16> exemptKeys;
    NumberKey lastDialledKey;
    BlacklistEntry* currentEntry; ///< of the call being made
    uint32_t blkTickCount;
    uint32_t blkClock; ///< seconds
};

BlacklistState& Blacklist();

enum class DialVerdict { BARRED = -1, ALLOWED = 0, DELAYED = 1 };

void BlkInit();
void BlkTick();

/// When the number is allowed, one of the next three must tell how the call went.
DialVerdict BlkCheckDial(const char* dialString);
void BlkRecordAttempt();
void BlkCallConnected();
void BlkDialRefused();

bool BlkAddExempt(const char* number);
bool BlkIsExemptSlotUsed(const NumberKey& slot);

/// Frees the entries that have expired and answers the first free one, or null.
BlacklistEntry* BlkFindFree();
/// The seconds for which an entry stays barred, or must still wait for its next attempt.
uint32_t BlkBarredSeconds(const BlacklistEntry& entry);
uint32_t BlkDelayedSeconds(const BlacklistEntry& entry);

void BlkClearTemporary();
void BlkClearAll();
/// To and from the stored profile; `secondsAway` is the time for which the clock stood still.
void BlkSave();
void BlkLoad(uint32_t secondsAway);
