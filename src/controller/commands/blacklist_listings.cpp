// The commands that show and clear the blacklist: *B, *C, *D, *W and %B.
#include "controller/call/blacklist.h"
#include "controller/commands/handlers.h"
#include "controller/dte/command_line.h"

#include <utility>

namespace {

/// A heading that is printed only if something comes under it.
struct Heading {
    const char* text;

    void Print()
    {
        if (text)
            CtlPrintf("\r\n%s:\r\n", std::exchange(text, nullptr));
    }
};

bool IsSet(Reg limit)
{
    return CtlGetExtRegister(limit) != 0;
}

void ListBarredForGood()
{
    Heading heading{"Blacklisted Permanently"};
    int number = 0;
    for (const BlacklistEntry& entry : Blacklist().entries) {
        if (!entry.InUse() || !entry.BarredForGood())
            continue;
        const bool permanent = entry.flags & BLACKLIST_PERMANENT;
        if (permanent)
            heading.Print();
        CtlPrintf(permanent ? "%2d; %s *\r\n" : "%2d; %s\r\n", ++number, BlkUnpackNumber(entry.key).data());
    }
}

/// Lists the entries that have time left, and marks them so that they do not appear again as merely failed.
void ListWaiting(Heading heading, uint32_t (*secondsLeft)(const BlacklistEntry&), uint8_t listedFlag)
{
    for (BlacklistEntry& entry : Blacklist().entries) {
        if (!entry.InUse() || entry.BarredForGood())
            continue;
        const uint32_t seconds = secondsLeft(entry);
        entry.flags = seconds ? entry.flags | listedFlag : entry.flags & ~listedFlag;
        if (!seconds)
            continue;

        heading.Print();
        CtlPrintf("%s ", BlkUnpackNumber(entry.key).data());
        if (const uint32_t hours = seconds / 3600)
            CtlPrintf("%2d hours ", hours);
        CtlPrintf("%2d:%2d min\r\n", seconds / 60 % 60, seconds % 60);
    }
}

void ListBarredForNow()
{
    ListWaiting({"Blacklisted"}, BlkBarredSeconds, BLACKLIST_LISTED_BARRED);
}

void ListFailed()
{
    Heading heading{"Failed"};
    for (const BlacklistEntry& entry : Blacklist().entries) {
        if (entry.flags == BLACKLIST_IN_USE) {
            heading.Print();
            CtlPrintf("%s\r\n", BlkUnpackNumber(entry.key).data());
        }
    }
}

} // namespace

bool AtListBarred(CommandLine&)
{
    if (!IsSet(Reg::BLACKLIST_ATTEMPTS))
        return false;
    ListBarredForGood();
    return true;
}

bool AtListBarredForNow(CommandLine&)
{
    if (!IsSet(Reg::BARRING_ATTEMPTS))
        return false;
    ListBarredForNow();
    return true;
}

bool AtListBlacklist(CommandLine&)
{
    const bool bars = IsSet(Reg::BLACKLIST_ATTEMPTS) || IsSet(Reg::BARRING_ATTEMPTS);
    const bool delays = IsSet(Reg::FIRST_REDIAL_DELAY) || IsSet(Reg::REDIAL_DELAY);
    if (!bars && !delays)
        return false;

    if (bars) {
        ListBarredForGood();
        ListBarredForNow();
    }
    if (delays) {
        BlkFindFree();
        ListWaiting({"Delayed"}, BlkDelayedSeconds, BLACKLIST_LISTED_DELAYED);
    }
    ListFailed();
    return true;
}

bool AtListExempt(CommandLine&)
{
    if (CtlCommands().debugLevel == 0)
        return false;
    CtlPrintf("\r\n");
    int number = 0;
    for (const NumberKey& key : Blacklist().exemptKeys) {
        ++number;
        if (BlkIsExemptSlotUsed(key))
            CtlPrintf("%2d; %s\r\n", number, BlkUnpackNumber(key).data());
    }
    return true;
}

bool AtClearBlacklist(CommandLine&)
{
    if (CtlCommands().debugLevel == 0)
        return false;
    BlkClearTemporary();
    return true;
}
