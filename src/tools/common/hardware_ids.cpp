// Recognising the product's hardware by its ids.
#include "tools/common/hardware_ids.h"

#include "tools/common/places.h"

#include <algorithm>

namespace {

constexpr Words MULTI_MODEM_CHIPS = {"048C", "048E", "048F", "0620", "0621", "0622", "0623"};

/// Shows `take` the installed modems that are the maker's, each with its id and driver key, until it answers true.
bool WalkInstalledModems(const Makers& makers, auto take)
{
    return std::ranges::any_of(WinDevices::Present(MODEM_CLASS), [&](const WinDevice& device) {
        const WinKey key = device.DriverKey(KEY_ALL_ACCESS);
        const std::string id = device.HardwareId();
        return makers.NamedIn(key["Manufacturer"]) && !id.empty() && take(id, key);
    });
}

/// The first id, in upper case, that passes the test.
std::string FindAmongAllDevices(auto test)
{
    for (const WinDevice& device : WinDevices::All())
        if (const std::string id = Upper(device.HardwareId()); !id.empty() && test(id))
            return id;
    return "";
}

bool IsMakerOnPci(const std::string& id)
{
    return Contains(id, "PCI") && Contains(id, "11C1");
}

} // namespace

bool SetupIsMakerPci(const std::string& id, const char* vendor)
{
    return Contains(id, "PCI") && Contains(id, vendor) && !Contains(id, "DEV_5811");
}

bool SetupIsMakerChip(const std::string& id, Words chips)
{
    return IsMakerOnPci(id) && ContainsAny(id, chips);
}

SetupControlIds::SetupControlIds(const SetupPackage& package) : ids(package.ControlIds())
{
    std::ranges::transform(ids, ids.begin(), Upper);
}

bool SetupControlIds::Match(const std::string& id) const
{
    return std::ranges::any_of(ids, [&](const std::string& part) { return Contains(id, part); });
}

bool SetupControlIds::MatchLegacy(const std::string& id) const
{
    return MatchOn(LEGACY_BUSES, id) || (Contains(id, "PCMCIA") && Contains(id, "ZQ_WIN_MODEM"));
}

std::string SetupFindHardwareId(const SetupPackage& package, const SetupIdSearch& search)
{
    const SetupControlIds listed(package);
    const bool tamber = package.modemType == ModemType::TAMBER;
    const auto isKelvane = [&](const std::string& id) {
        return listed.MatchOn(MODERN_BUSES, id) || SetupIsMakerChip(id, search.chips);
    };

    std::string found;
    const auto take = [&](const std::string& id, const WinKey& key) {
        found = tamber || search.upperCase ? Upper(id) : id;
        switch (package.modemType) {
        case ModemType::TAMBER:
            return (IsMakerOnPci(found) && !ContainsAny(found, EARLY_CHIPS)) || listed.MatchLegacy(found);
        case ModemType::MDC_VTR: key.DeleteValues({"CountryList", "MSCurrentCountry"}); return true;
        case ModemType::KELVANE:
            if (!isKelvane(found))
                return false;
            key.DeleteValues({"QCFlag"});
            return true;
        default: return false;
        }
    };
    if (WalkInstalledModems({search.makers, package.mfg}, take))
        return found;
    return FindAmongAllDevices([&](const std::string& id) {
        return (tamber && SetupIsMakerPci(id)) || isKelvane(id) || listed.MatchLegacy(id);
    });
}

std::string SetupFindNextHardwareId(const SetupPackage& package, const std::string& previous)
{
    const SetupControlIds listed(package);
    std::string found;
    const auto take = [&](const std::string& id, const WinKey&) {
        found = Upper(id);
        return !Contains(previous, found) &&
               (package.modemType != ModemType::TAMBER || IsMakerOnPci(found) || listed.MatchLegacy(found));
    };
    if (WalkInstalledModems({MAKERS_BUT_QEL, package.mfg}, take))
        return found;
    return FindAmongAllDevices([&](const std::string& id) {
        return !Contains(id, previous) &&
               (SetupIsMakerPci(id) || listed.MatchOn(MODERN_BUSES, id) || listed.MatchLegacy(id));
    });
}

std::vector<std::string> SetupFindHardwareIds(const SetupPackage& package, int wanted)
{
    const SetupControlIds listed(package);
    std::vector<std::string> ids;
    const auto enough = [&] { return std::ssize(ids) >= std::min(wanted, MAX_MODEMS); };
    const auto collect = [&](const std::string& id, Words chips) {
        const bool known = std::ranges::any_of(ids, [&](const auto& old) { return Contains(Upper(id), Upper(old)); });
        if (enough() || known || !(listed.MatchOn(MODERN_BUSES, id) || SetupIsMakerChip(id, chips)))
            return false;
        ids.push_back(id);
        return true;
    };

    if (package.modemType == ModemType::KELVANE)
        WalkInstalledModems({MAKERS_BUT_QEL, package.mfg}, [&](const std::string& id, const WinKey& key) {
            if (collect(id, MULTI_MODEM_CHIPS))
                key.DeleteValues({"QCFlag"});
            return enough();
        });
    for (const WinDevice& device : WinDevices::All())
        collect(Upper(device.HardwareId()), EARLY_CHIPS);
    return ids;
}

std::string SetupFind9xHardwareId(const SetupPackage& package)
{
    const SetupControlIds listed(package);
    for (const WinDevice& device : WinDevices::All()) {
        const std::string id = device.HardwareId();
        if (SetupIsMakerPci(id, "11C1") || listed.MatchOn({"PCI"}, id) || listed.MatchLegacy(id))
            return id;
    }
    return "";
}

// The installed modems are among all devices, so one walk covers both.
void SetupDetectModemType(SetupPackage& package)
{
    if (!FindAmongAllDevices([](const std::string& id) { return SetupIsMakerPci(id); }).empty())
        package.modemType = ModemType::KELVANE;
}
