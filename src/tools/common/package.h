// An install package: its folder, its configuration file and the options in it.
#pragma once

#include "win/files.h"

#include <functional>

/// The product generation that a package installs. Libraries and the registry know it by its number.
enum class ModemType : int {
    TAMBER = 1,
    MDC = 2,
    MDC_VTR = 3,
    KELVANE = 4,   ///< this product
    AUTOMATIC = 5, ///< the first or the last, as the hardware says
};

/// The most modems that one run updates.
inline constexpr int MAX_MODEMS = 10;

struct SetupPackage {
    std::string File(const std::string& name) const { return WinJoin(folder, name); }

    /// The options come from the earlier generation's file whenever there is one...
    WinIni OptionsFile() const;

    /// ...but every other section from the file of the generation that the options name.
    WinIni SectionsFile() const;

    std::string Option(const char* key) const;

    /// The parts of hardware ids that mark the product's devices, as they are written.
    std::vector<std::string> ControlIds() const;

    std::string folder;
    ModemType modemType = ModemType::TAMBER;
    std::string mfg; ///< One more name of the maker, in upper case, or empty.
};

/// docs/installing.md tells what each does.
struct SetupOptions {
    bool log, rasInstall, hardwareDetectNt, debug, wdmDriver, reboot, cleanUpRegistry, copyFilesOnly, retail, silent;
    bool cabsFlag, catFlag, cabExtract, installMoh, deviceDependentInstall, installMohOnly, doNotRunMoh, removeMoh;
    bool silentReboot, multiModem, cleanInstall, displayInstallStatus;
    std::string noCopyInf;
    int maxModems;
};

using SetupReporter = std::function<void(const std::string& text, const std::string& caption)>;

/// Fills in the package's type and maker and turns options on; it turns none off, so switches and file combine.
void SetupReadOptions(SetupPackage& package, SetupOptions& options, const SetupReporter& report);

/// The tokens of a command line in upper case. A hyphen only separates, and a slash does not even that.
std::vector<std::string> SetupSwitches(const char* commandLine);
