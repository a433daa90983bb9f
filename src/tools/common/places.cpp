// Where the product and its earlier generations keep things.
#include "tools/common/places.h"

#include "win/registry.h"

std::string SetupProgramFilesFolder()
{
    const std::string folder = WinKey::Open(CURRENT_VERSION_KEY)["ProgramFilesDir"];
    return folder.find(":\\") == 1 ? folder : WinJoin(WinDriveOf(WinSystemFolder()), "PROGRA~1");
}
