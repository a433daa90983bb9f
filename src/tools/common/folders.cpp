// Files and folders as setup and removal test and make them.
#include "tools/common/folders.h"

#include "win/files.h"

bool SetupFileExists(const std::string& path)
{
    return !path.empty() && WinOpenFile(path) != nullptr;
}

void SetupCreateFolderPath(const std::string& path)
{
    if (path.empty() || WinExists(path))
        return;
    if (const std::string parent = WinParent(path); parent != path)
        SetupCreateFolderPath(parent);
    CreateDirectoryA(path.c_str(), nullptr);
}
