// Files and folders as setup and removal test and make them.
#pragma once

#include <string>

/// Whether the file is there to be read. Nothing is, where no path is given.
bool SetupFileExists(const std::string& path);

/// Creates the folder and any that are missing above it, outermost first. What cannot be made is passed over.
void SetupCreateFolderPath(const std::string& path);
