// Steps that the installations on all generations of Windows share.
#include "tools/setup/flows.h"

#include "tools/common/clean_up.h"
#include "tools/common/hardware_ids.h"
#include "tools/common/inf_files.h"

namespace {

bool SetupDeleteNoDeviceInf(const std::string& path)
{
    return SetupDeleteInfOf(path, {"Nodevice", "DisabledModemClass"}, {EARLIEST_MAKERS});
}

bool SetupDeleteProductModemInf(const SetupRun& run, const std::string& path)
{
    return SetupDeleteInfOf(path, {"Modem"}, run.ProductMakers());
}

} // namespace

void SetupCloseProductWindows(const SetupRun& run)
{
    SetupCloseWindows({run.package.modemType == ModemType::TAMBER ? "ZQMsg" : "QuarnMsg"}, MONITOR_END_MS);
    SetupCloseWindows(MONITOR_TITLES, MONITOR_END_MS);
    SetupCloseWindows({"Brannock Modem-On-Hold", "TrayIconHandler", "ZQMOH"}, MOH_END_MS);
}

bool SetupControlIdMatches(const SetupRun& run, const std::string& hardwareId)
{
    return SetupControlIds(run.package.ControlIds()).Match(hardwareId);
}

void SetupSweepInfFolder(const SetupRun& run, const std::string& folder)
{
    for (const std::string& name : WinFindFiles(folder, "*.inf")) {
        const std::string path = WinJoin(folder, name);
        if (!SetupDeleteNoDeviceInf(path) && run.osClass == OsClass::WINDOWS_95)
            SetupDeleteProductModemInf(run, path);
    }
}
