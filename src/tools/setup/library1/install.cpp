// qnsetup1: the two installations that the system offers only for wide text.
#include "tools/common/driver_update.h"
#include "tools/common/places.h"
#include "tools/setup/exports.h"
#include "win/devices.h"

namespace {

bool FindClassDriver(HDEVINFO set, SP_DEVINFO_DATA& device, std::wstring_view description, SP_DRVINFO_DATA_W& driver)
{
    if (!SetupDiBuildDriverInfoList(set, &device, SPDIT_CLASSDRIVER))
        return false;
    for (DWORD index = 0; SetupDiEnumDriverInfoW(set, &device, SPDIT_CLASSDRIVER, index, &driver); ++index)
        if (driver.Description == description)
            return true;
    return false;
}

bool InstallQuietly(HDEVINFO set, SP_DEVINFO_DATA& device, SP_DRVINFO_DATA_W& driver)
{
    SP_DEVINSTALL_PARAMS_W parameters{sizeof parameters};
    if (!SetupDiGetDeviceInstallParamsW(set, &device, &parameters))
        return false;
    parameters.Flags |= DI_QUIETINSTALL;
    return SetupDiSetDeviceInstallParamsW(set, &device, &parameters) && SetupDiSetSelectedDevice(set, &device) &&
           SetupDiSetSelectedDriverW(set, &device, &driver) &&
           SetupDiRegisterDeviceInfo(set, &device, 0, nullptr, nullptr, nullptr) &&
           SetupDiCallClassInstaller(DIF_INSTALLDEVICE, set, &device);
}

} // namespace

DWORD InstallClassDevice(const wchar_t*, const wchar_t* deviceName, const wchar_t* description, DWORD)
{
    const HDEVINFO set = SetupDiCreateDeviceInfoList(&MODEM_CLASS, nullptr);
    if (set == INVALID_HANDLE_VALUE)
        return GetLastError();
    const WinDeviceSet owner(set);
    SP_DEVINFO_DATA device{sizeof device};
    SP_DRVINFO_DATA_W driver{sizeof driver};
    const bool installed = SetupDiCreateDeviceInfoW(set, deviceName, &MODEM_CLASS, description, nullptr,
                                                    DICD_GENERATE_ID | DICD_INHERIT_CLASSDRVS, &device) &&
                           FindClassDriver(set, device, description, driver) && InstallQuietly(set, device, driver);
    return installed ? NO_ERROR : GetLastError();
}

int UpdateNT5Device(const wchar_t* hardwareId, const wchar_t* infName)
{
    return SetupInstallInf(hardwareId, infName);
}
