// The remover's work on files.
#pragma once

#include "tools/common/places.h"
#include "tools/common/removal.h"

/// The folders in which the remover looks for files.
struct RmvFolders {
    std::string windowsDir, systemDir;
    std::string cabsDir, installDir;
    std::string windowsDriversDir, systemDriversDir, windowsSystem32Dir;
    std::string infDir, otherInfDir;
    std::string wininitPath;
};

/// Creates the CABS folder if it is missing, as setup would.
RmvFolders RmvInitFolders();

/// Answers the paths of the files that would not go.
std::vector<std::string> RmvDeleteFilesNow(const std::string& folder, Words patterns);

/// Those that are in use go at the next restart.
void RmvDeleteFilesOrAtRestart(const RmvFolders& folders, const std::string& folder, Words patterns);

/// The files of all three generations and of the notebook edition.
void RmvDeleteFileTables(const RmvFolders& folders);

/// The makers' modem INF files, under whatever name the system has given them.
void RmvUninstallOemInfs(const RmvContext& context, const std::string& folder);

/// The WDM drivers on Windows 98 and ME.
void RmvDeleteDriverFiles(const RmvFolders& folders);

/// Catalogs, logs and cached copies, and the audio service's folder.
void RmvDeleteOldFiles(const RmvFolders& folders);
