// Counting failed calls, and judging whether a number may be dialled.
#include "controller/call/blacklist.h"

#include "controller/controller.h"
#include "controller/settings/fields.h"
#include "controller/settings/profile.h"

#include <utility>

namespace {

constexpr char KEY_DIGITS[] = "0123456789ABCD#*";
constexpr int KEY_DIGIT_COUNT = 16;
constexpr int DIGITS_PER_WORD = 8;
constexpr int COUNT_WORD = 3;
constexpr BitField KEY_COUNT{0, 8};
/// An entry is kept for at least this many redial delays after its last attempt.
constexpr uint32_t DELAYS_REMEMBERED = 10;

struct DigitPlace {
    int word;
    BitField bits;
};

constexpr DigitPlace PlaceOf(int digit)
{
    const int nibble = digit < COUNT_WORD * DIGITS_PER_WORD ? digit : digit + KEY_COUNT.width / 4;
    return {nibble / DIGITS_PER_WORD, {4 * (nibble % DIGITS_PER_WORD), 4}};
}

uint32_t Since(uint32_t time)
{
    return Blacklist().blkClock - time;
}

uint32_t Remaining(Reg period, uint32_t start)
{
    const uint32_t seconds = CtlGetExtRegister(period);
    return seconds - std::min(seconds, Since(start));
}

bool Reached(const BlacklistEntry& entry, Reg attemptLimit)
{
    const uint32_t limit = CtlGetExtRegister(attemptLimit);
    return limit != 0 && entry.attempts >= limit;
}

uint32_t Longer(Reg first, Reg second)
{
    return std::max(CtlGetExtRegister(first), CtlGetExtRegister(second));
}

bool Expired(const BlacklistEntry& entry)
{
    return !entry.BarredForGood() &&
           Since(entry.firstAttempt) >= Longer(Reg::BLACKLIST_FORGET_TIME, Reg::BARRING_TIME) &&
           Since(entry.lastAttempt) >= DELAYS_REMEMBERED * Longer(Reg::FIRST_REDIAL_DELAY, Reg::REDIAL_DELAY);
}

void NoteDialled(const NumberKey& key)
{
    BlacklistState& list = Blacklist();
    const bool repeated = key == list.lastDialledKey;
    list.lastDialledKey = key;
    CtlReport(repeated ? Status::REPEATED_NUMBER : Status::NEW_NUMBER, &list.lastDialledKey);
    Core().connectedSinceDial = false;
}

bool IsExempt(const NumberKey& key)
{
    const auto& slots = Blacklist().exemptKeys;
    return key == NO_NUMBER_KEY || (BlkIsExemptSlotUsed(key) && std::ranges::find(slots, key) != slots.end());
}

} // namespace

NumberKey BlkPackNumber(const char* dialString)
{
    NumberKey key{};
    int count = 0;
    for (; *dialString && count < MAX_KEY_DIGITS; ++dialString) {
        const auto code = std::find(KEY_DIGITS, KEY_DIGITS + KEY_DIGIT_COUNT, *dialString) - KEY_DIGITS;
        if (code < KEY_DIGIT_COUNT) {
            const auto [word, bits] = PlaceOf(count++);
            key.words[word] |= bits.Placed(code);
        }
    }
    key.words[COUNT_WORD] |= count;
    return count ? key : NO_NUMBER_KEY;
}

NumberText BlkUnpackNumber(const NumberKey& key)
{
    NumberText text{};
    const int count = std::min<int>(KEY_COUNT.Of(key.words[COUNT_WORD]), MAX_KEY_DIGITS);
    for (int digit = 0; digit < count; ++digit) {
        const auto [word, bits] = PlaceOf(digit);
        text[digit] = KEY_DIGITS[bits.Of(key.words[word])];
    }
    return text;
}

void BlkInit()
{
    BlacklistState& list = Blacklist();
    Zero(list);
    list.exemptKeys.fill(NO_NUMBER_KEY);
    list.lastDialledKey = NO_NUMBER_KEY;
}

void BlkTick()
{
    BlacklistState& list = Blacklist();
    if (++list.blkTickCount == TICKS_PER_SECOND) {
        list.blkTickCount = 0;
        ++list.blkClock;
    }
}

uint32_t BlkBarredSeconds(const BlacklistEntry& entry)
{
    return Reached(entry, Reg::BARRING_ATTEMPTS) ? Remaining(Reg::BARRING_TIME, entry.firstAttempt) : 0;
}

uint32_t BlkDelayedSeconds(const BlacklistEntry& entry)
{
    return Remaining(entry.attempts == 1 ? Reg::FIRST_REDIAL_DELAY : Reg::REDIAL_DELAY, entry.lastAttempt);
}

BlacklistEntry* BlkFindFree()
{
    BlacklistEntry* firstFree = nullptr;
    for (BlacklistEntry& entry : Blacklist().entries) {
        if (entry.InUse() && Expired(entry))
            entry.flags = 0;
        if (!entry.InUse() && !firstFree)
            firstFree = &entry;
    }
    return firstFree;
}

DialVerdict BlkCheckDial(const char* dialString)
{
    const NumberKey key = BlkPackNumber(dialString);
    NoteDialled(key);
    if (IsExempt(key))
        return DialVerdict::ALLOWED;

    BlacklistState& list = Blacklist();
    BlacklistEntry* const freeEntry = BlkFindFree();
    BlacklistEntry* known = nullptr;
    for (BlacklistEntry& entry : list.entries) {
        const bool matches = entry.key == key;
        if (!entry.InUse() || !(matches || setting::BLACKLIST_BARS_ALL.IsOn()))
            continue;
        if (entry.BarredForGood())
            return DialVerdict::BARRED;
        if (matches && BlkDelayedSeconds(entry))
            return DialVerdict::DELAYED;
        if (BlkBarredSeconds(entry))
            return DialVerdict::BARRED;
        if (matches)
            known = &entry;
    }

    if (!known && !freeEntry)
        return DialVerdict::DELAYED;
    if (!known)
        *freeEntry = {.key = key, .firstAttempt = list.blkClock, .flags = BLACKLIST_IN_USE};
    list.currentEntry = known ? known : freeEntry;
    list.currentEntry->lastAttempt = list.blkClock;
    return DialVerdict::ALLOWED;
}

void BlkRecordAttempt()
{
    BlacklistState& list = Blacklist();
    BlacklistEntry* const entry = std::exchange(list.currentEntry, nullptr);
    if (!entry)
        return;

    if (entry->attempts < UINT8_MAX)
        ++entry->attempts;
    entry->lastAttempt = list.blkClock;
    // The barring time runs from the attempt that reaches the limit.
    if (entry->attempts == 1 || Reached(*entry, Reg::BARRING_ATTEMPTS))
        entry->firstAttempt = list.blkClock;
    if (Reached(*entry, Reg::BLACKLIST_ATTEMPTS))
        entry->flags |= BLACKLIST_BARRED;
}

void BlkCallConnected()
{
    if (BlacklistEntry* const entry = std::exchange(Blacklist().currentEntry, nullptr))
        entry->flags = 0;
}

void BlkDialRefused()
{
    Blacklist().currentEntry = nullptr;
}

const NumberKey* CtlGetDialledNumberKey()
{
    return &Blacklist().lastDialledKey;
}

bool BlkIsExemptSlotUsed(const NumberKey& slot)
{
    return PlaceOf(0).bits.Of(slot.words[0]) <= 9;
}

bool BlkAddExempt(const char* number)
{
    const NumberKey key = number ? BlkPackNumber(number) : NO_NUMBER_KEY;
    auto& slots = Blacklist().exemptKeys;
    const auto slot = std::ranges::find_if_not(slots, BlkIsExemptSlotUsed);
    if (slot == slots.end() || !BlkIsExemptSlotUsed(key))
        return false;
    *slot = key;
    return true;
}

void BlkClearTemporary()
{
    for (BlacklistEntry& entry : Blacklist().entries) {
        if (!(entry.flags & BLACKLIST_PERMANENT))
            entry.flags = 0;
    }
}

void BlkClearAll()
{
    Zero(Blacklist().entries);
    Blacklist().blkClock = 0;
}

void BlkSave()
{
    if (StoredProfileRecord* profile = CtlValidProfile()) {
        profile->blacklist = Blacklist().entries;
        profile->blacklistClock = Blacklist().blkClock;
        CtlSealProfile();
    }
}

void BlkLoad(uint32_t secondsAway)
{
    if (const StoredProfileRecord* profile = CtlValidProfile()) {
        Blacklist().entries = profile->blacklist;
        Blacklist().blkClock = profile->blacklistClock + secondsAway;
    }
}
