// The remover's work on files.
#pragma once

#include "tools/common/places.h"
#include "tools/common/removal.h"

/// The files of all three generations and of the notebook edition. One that is in use goes at the next restart.
void RmvDeleteFileTables(const SystemFolders& folders);

/// The makers' modem INF files, under whatever name the system has given them.
void RmvUninstallOemInfs(const RmvContext& context, const std::string& folder);

/// The WDM drivers on Windows 98 and ME.
void RmvDeleteDriverFiles(const SystemFolders& folders);

/// Catalogs, logs and cached copies, and the audio service's folder.
void RmvDeleteOldFiles(const SystemFolders& folders);
