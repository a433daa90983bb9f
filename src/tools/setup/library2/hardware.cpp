// qnsetup2: the package's generation, and the ids of its hardware.
#include "tools/common/hardware_ids.h"
#include "tools/setup/library2/library.h"

#include <cfgmgr32.h>

namespace {

ModemType modemType = ModemType::TAMBER;
std::string extraManufacturer;

std::string SetupReadExtraManufacturer()
{
    return Upper(SetupLibraryPackage().Option("Mfg"));
}

} // namespace

SetupPackage SetupLibraryPackage()
{
    return {WinCurrentFolder(), modemType, extraManufacturer};
}

void SetModemType(ModemType type)
{
    modemType = type;
    extraManufacturer = SetupReadExtraManufacturer();
}

int GetHardWareId(char* id)
{
    const SetupIdSearch search{.makers = MAKERS_BUT_QEL, .chips = EARLY_CHIPS, .upperCase = false};
    return SetupAnswer(SetupFindHardwareId(SetupLibraryPackage(), search), id, HARDWARE_ID_SIZE);
}

int GetNT4HardWareId(char* id)
{
    return SetupAnswer(SetupScanPciBusesNt4().value_or(""), id, HARDWARE_ID_SIZE);
}

int Get9xHardWareId(char* id)
{
    return SetupAnswer(SetupFind9xHardwareId(SetupLibraryPackage()), id, HARDWARE_ID_SIZE);
}

int GetNextHardWareId(char* id)
{
    return SetupAnswer(SetupFindNextHardwareId(SetupLibraryPackage(), id), id, HARDWARE_ID_SIZE);
}

int GetMultiHardWareId(char (*ids)[HARDWARE_ID_SIZE], int wanted, int* count)
{
    const std::vector<std::string> found = SetupFindHardwareIds(SetupLibraryPackage(), wanted);
    if (found.empty())
        return false;
    for (size_t i = 0; i < MAX_MODEMS; ++i)
        CopyOut(i < found.size() ? found[i] : "", ids[i]);
    *count = static_cast<int>(found.size());
    return true;
}

int RefreshWin2K()
{
    const WinLibrary library = WinLoadSystemLibrary("CFGMGR32.DLL");
    const auto locate = WinExport<decltype(CM_Locate_DevNodeA)>(library, "CM_Locate_DevNodeA");
    const auto reenumerate = WinExport<decltype(CM_Reenumerate_DevNode)>(library, "CM_Reenumerate_DevNode");
    DEVINST root;
    return locate && reenumerate && locate(&root, nullptr, CM_LOCATE_DEVNODE_NORMAL) == CR_SUCCESS &&
           reenumerate(root, 0) == CR_SUCCESS;
}
