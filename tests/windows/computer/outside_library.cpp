// Stands for a library that is not the product's: it notes that it has been loaded.
#include "tests/windows/computer/journal.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, void*)
{
    char path[MAX_PATH];
    if (reason == DLL_PROCESS_ATTACH && GetModuleFileNameA(module, path, MAX_PATH))
        Note(std::string("loaded ") + path);
    return TRUE;
}
