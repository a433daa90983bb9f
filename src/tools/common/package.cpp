// An install package: its folder, its configuration file and the options in it.
#include "tools/common/package.h"

#include "tools/common/folders.h"
#include "win/system.h"

#include <algorithm>

namespace {

constexpr size_t MAX_OPTION = 55;
constexpr int DEFAULT_MAX_MODEMS = 2;

constexpr const char* INSTALLING[] = {"Installing TAMBER", "Installing MDC", "Installing MDC_VTR", "Installing Kelvane",
                                      "Installing Tamber/Kelvane on W2K/XP"};

ModemType ModemTypeFrom(const std::string& option)
{
    const auto type = static_cast<ModemType>(option[0] - '0');
    if (type < ModemType::TAMBER || type > ModemType::AUTOMATIC)
        return ModemType::TAMBER;
    return type == ModemType::AUTOMATIC && WinOsClass() != OsClass::NT5 ? ModemType::KELVANE : type;
}

int MaxModemsFrom(const std::string& option)
{
    const long count = std::strtol(option.c_str(), nullptr, 10);
    return count > 0 ? std::min<long>(count, MAX_MODEMS) : DEFAULT_MAX_MODEMS;
}

} // namespace

WinIni SetupPackage::OptionsFile() const
{
    return {File(SetupFileExists(File("zqsetup.ini")) ? "zqsetup.ini" : "qnsetup.ini")};
}

WinIni SetupPackage::SectionsFile() const
{
    return {File(modemType == ModemType::KELVANE ? "qnsetup.ini" : "zqsetup.ini")};
}

std::string SetupPackage::Option(const char* key) const
{
    return OptionsFile().Value("INSTALL_OPTIONS", key, MAX_OPTION);
}

std::vector<std::string> SetupPackage::ControlIds() const
{
    std::vector<std::string> ids;
    for (const WinIni::Entry& entry : SectionsFile().Section("CONTROL_ID"))
        ids.push_back(entry.value);
    return ids;
}

void SetupReadOptions(SetupPackage& package, SetupOptions& options, const SetupReporter& report)
{
    const auto flag = [&](const char* key, bool& option, const char* whenOn = nullptr) {
        if (!Upper(package.Option(key)).starts_with('Y'))
            return;
        option = true;
        if (whenOn)
            report(whenOn, "Debug");
    };
    const auto name = [&](const char* key, std::string& option, const char* whenGiven) {
        option = Upper(package.Option(key));
        if (!option.empty())
            report(whenGiven, option);
    };

    flag("Log", options.log, "LogFlag = TRUE");
    flag("RasInstall", options.rasInstall);
    flag("HardwareDetectNT", options.hardwareDetectNt);
    flag("Debug", options.debug);
    flag("WDMDriver", options.wdmDriver);
    flag("ReBoot", options.reboot);
    flag("CleanUpRegistry", options.cleanUpRegistry);
    flag("CopyFilesOnly", options.copyFilesOnly);
    flag("Retail", options.retail);
    flag("SilentInstall", options.silent);
    flag("CabsFlag", options.cabsFlag);
    flag("CatFlag", options.catFlag);
    flag("cabExtract", options.cabExtract, "CabExtract = TRUE");
    package.modemType = ModemTypeFrom(package.Option("ModemType"));
    report(INSTALLING[static_cast<int>(package.modemType) - 1], "Debug");
    flag("InstallMOH", options.installMoh, "InstallMOH = TRUE");
    flag("DeviceDependentInstall", options.deviceDependentInstall, "DDI = TRUE");
    name("Mfg", package.mfg, "MFG specified");
    flag("InstallMOHOnly", options.installMohOnly, "InstallMOHOnly = TRUE");
    flag("DoNotRunMOH", options.doNotRunMoh, "RunMOHFlag = FALSE");
    flag("RemoveMOH", options.removeMoh, "RemoveMOHFlag = TRUE");
    flag("SilentReBoot", options.silentReboot, "SilentReBoot = TRUE");
    name("NoCopyInf", options.noCopyInf, "NoCopyInf specified");
    flag("MultiModem", options.multiModem);
    options.maxModems = MaxModemsFrom(package.Option("MaxModems"));
    flag("CleanInstall", options.cleanInstall);
    flag("DisplayInstallStatus", options.displayInstallStatus);
}

std::vector<std::string> SetupSwitches(const char* commandLine)
{
    return Split(Upper(commandLine), " -\n");
}
