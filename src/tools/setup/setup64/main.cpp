// qrnset64: the part of an installation that a 32-bit program cannot do on 64-bit Windows. It shows nothing, and ends
// with 1 if every modem that it found has the package's driver.
#include "tools/common/clean_up.h"
#include "tools/common/driver_update.h"
#include "tools/common/hardware_ids.h"
#include "tools/common/inf_files.h"
#include "tools/common/places.h"

namespace {

void ReportNothing(const std::string&, const std::string&) {}

std::vector<std::string> FindModems(const SetupPackage& package, const SetupOptions& options)
{
    if (options.multiModem)
        return SetupFindHardwareIds(package, options.maxModems);
    const std::string id = SetupFindHardwareId(package, {.makers = ALL_MAKERS, .chips = ALL_CHIPS, .upperCase = true});
    return id.empty() ? std::vector<std::string>() : std::vector{id};
}

/// Every modem, whoever made it, present or not.
void Setup64CleanInstallDevices()
{
    WinDevices::InProfile(MODEM_CLASS).RemoveAll();
}

bool Setup64Install(SetupPackage& package, const SetupOptions& options)
{
    if (options.cleanInstall)
        Setup64CleanInstallDevices();
    else
        SetupRemoveStaleModems({ALL_MAKERS, package.mfg});
    if (package.modemType == ModemType::AUTOMATIC)
        SetupDetectModemType(package);

    const std::vector<std::string> ids = FindModems(package, options);
    const auto findInf = [&](const std::string& id) { return SetupFindNt5Inf(package, id); };
    return !ids.empty() && SetupUpdateDevices(ids, package.modemType, {findInf, SetupInstallInf, ReportNothing});
}

bool Setup64WinMain()
{
    SetupPackage package{WinOwnFolder()};
    if (!SetCurrentDirectoryA(package.folder.c_str()))
        return false;
    SetupOptions options{};
    SetupReadOptions(package, options, ReportNothing);
    SetupDeleteUninstallEntries();
    return Setup64Install(package, options);
}

} // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, char*, int)
{
    return Setup64WinMain();
}
