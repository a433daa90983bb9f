// The state of one run of setup, and its reports.
#pragma once

#include "tools/common/makers.h"
#include "tools/common/places.h"
#include "tools/setup/generations.h"
#include "win/system.h"

/// What only the command line can ask for.
struct SetupSwitchesGiven {
    bool removalPhase = false; ///< D
    bool installPhase = false; ///< R
    bool olderRemover = false; ///< U
    bool packageOnly = false;  ///< C
    std::string homeCountry;
    std::string responseFile;
};

struct SetupRun {
    const SetupGeneration& Generation() const { return SetupGenerationOf(package.modemType); }
    Makers ProductMakers() const { return {ALL_MAKERS, package.mfg}; }

    /// The section of the configuration file that has this prefix and is meant for this Windows.
    std::vector<WinIni::Entry> SectionForThisWindows(const std::string& prefix) const;

    OsClass osClass = WinOsClass();
    SetupSwitchesGiven switches;
    SetupOptions options{};
    SetupPackage package;
    SystemFolders folders;

    /// Where Windows looked for its files before this run; nothing until that has been changed.
    std::optional<std::string> oldSourcePath;
    bool oldSourcePathInUse = false; ///< Windows may still look there, so it gets the package's files for the run
    std::vector<std::string> catalogList;

    bool refreshInstall = false;  ///< the system is left to find the modem by itself
    bool hardwareIdFound = false; ///< and the modem was there when it began
    bool restartFirst = false;    ///< the older NT 4 driver would not stop

    WinLibrary helper1, helper2;
    WinHandle log;
};

/// A message box with the option Debug, and a line of the log with the option Log.
void SetupReport(const SetupRun& run, const std::string& text, const std::string& caption = "Debug");

/// Creates modemsetup.log in the package, unless it is open.
void SetupOpenLog(SetupRun& run);
void SetupCloseLog(SetupRun& run, bool succeeded);

/// Tells an installer that started this one how it went, if it named a file for that.
void SetupWriteResponseFile(const SetupRun& run, bool succeeded);

/// Points Windows at the package for its files, and back.
void SetupSetSourcePath(SetupRun& run);
void SetupRestoreSourcePath(SetupRun& run);
