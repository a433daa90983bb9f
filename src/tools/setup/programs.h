// The other programs of a package, and the entries of the configuration file that start them.
#pragma once

#include "tools/setup/run.h"

/// Starts the program at this full path and does not wait for it.
void SetupStartProcess(const SetupRun& run, const std::string& path, const std::string& commandLine);

/// Runs a program of the package to its end. Answers with its exit code, or -1 if it cannot be started.
DWORD SetupRunPackageProgram(const SetupRun& run, const std::string& name, const std::string& arguments);

/// Has the message tool set the country, if the command line gave one.
enum class SetupWait { YES, NO };
void SetupSetHomeCountry(const SetupRun& run, SetupWait wait = SetupWait::YES);

/// Answers whether it updated the driver.
bool SetupRun64BitSetup(const SetupRun& run);

/// Starts the package's follow-up programs, then records under the maker's key what the remover must know.
void SetupRunLaunchFiles(const SetupRun& run);

/// Runs the section that is named after the modem's model.
void SetupDeviceDependentInstall(SetupRun& run);
