// qrndel64: the part of a removal that a 32-bit program cannot do on 64-bit Windows. It asks and reports nothing.
#include "tools/common/clean_up.h"
#include "tools/common/moh_removal.h"
#include "tools/common/removal.h"

namespace {

constexpr int EXIT_DONE = 1;

void Rmv64RemoveMohKeys()
{
    SetupRemoveMohEntries(HKEY_LOCAL_MACHINE);
    SetupRemoveMohShortcut();
}

void Rmv64CleanRegistry(const RmvContext& context)
{
    RmvDeleteMakerKeys(context);
    SetupDeleteUninstallEntries();
}

void Rmv64RunRemoval(RmvContext context)
{
    Rmv64RemoveMohKeys();
    RmvRemoveModemsNt(context);
    Rmv64CleanRegistry(context);
}

int Rmv64Main()
{
    RmvContext context;
    RmvReadModemType(context);
    RmvReadCleanUpRegistry(context);
    RmvReadMfg(context);
    Rmv64RunRemoval(context);
    for (const char* file : {"system32\\qrn64svc.exe", "system32\\qrnsco64.dll"})
        DeleteFileA(WinJoin(WinWindowsFolder(), file).c_str());
    return EXIT_DONE;
}

} // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, char*, int)
{
    return Rmv64Main();
}
