// Copying the package's files into the system, and taking away those that were needed only for the run.
#pragma once

#include "tools/setup/run.h"

/// Every file copied or deleted is one step of progress. A copy's folder must exist.
bool SetupCopyFile(const SetupRun& run, const std::string& folder, const std::string& name);

/// Never from the package's own folder, by whatever name the system knows that.
void SetupDeleteFiles(const SetupRun& run, const std::string& folder, Words patterns);

void SetupRenameInInfFolder(const SetupRun& run, const std::string& from, const std::string& to);

/// The folder that an entry of the configuration file spells out: from the system's drive, or from "$windows".
std::string SetupFolderFromParts(const SetupRun& run, std::span<const std::string> parts);

/// A file name and the parts of its folder, which is the system folder if there are none.
void SetupRunCopyFileEntry(const SetupRun& run, const std::string& entry);
void SetupCopyListedFiles(const SetupRun& run);

/// The VxD package and the WDM package for Windows 95, 98 and ME.
void SetupCopy9xDriverFiles(SetupRun& run);
void SetupCopyWdmDriverFiles(SetupRun& run);

/// At the end of a run: the copies that lay where Windows would look for them.
void SetupDeleteStagedFiles(const SetupRun& run);

/// Windows' own INF files for the hardware would be preferred to the package's, so they are renamed for the run.
enum class SetupInboxInfs { HIDE, RESTORE };
void SetupMoveNt5InboxInf(const SetupRun& run, SetupInboxInfs move);
void SetupMoveMeInboxInfs(const SetupRun& run, SetupInboxInfs move);
