// Removing the Modem-on-Hold application.
#include "tools/common/moh_removal.h"

#include "tools/common/places.h"
#include "win/registry.h"

bool SetupRemoveMohFolder(const std::string& folder)
{
    WinDeleteFiles(folder, {"*.*"});
    return WinRemoveEmptyFolder(folder);
}

void SetupRemoveMohEntries(HKEY root)
{
    WinKey::Open(RUN_KEY, KEY_ALL_ACCESS, root).DeleteValues({MOH_RUN_VALUE});
    WinDeleteKey(MOH_UNINSTALL_KEY, root);
}

void SetupRemoveMohShortcut()
{
    if (const std::string link = WinKey::Open(MOH_SHORTCUT_KEY)["LinkName"]; !WinParent(link).empty()) {
        WinDeleteFile(link);
        WinRemoveEmptyFolder(WinParent(link));
    }
    WinDeleteKey(MOH_SHORTCUT_KEY);
}
