// The device co-installer: the audio service comes and goes with the product's modems, which all share it.
#include "tools/common/clean_up.h"
#include "tools/common/driver_update.h"
#include "tools/common/places.h"
#include "win/services.h"
#include "win/system.h"

namespace {

constexpr const char* SERVICE_PROGRAM = sizeof(void*) == 8 ? "qrn64svc.exe" : "quarnsvc.exe";

/// Files are also copied when a driver is merely staged; only an installation may stop the service for them.
bool installAllowed;

/// A USB modem that has been plugged into another socket leaves its old self behind, and that keeps its COM port.
void CoiRemovePhantomUsbModems()
{
    const Makers makers{ALL_MAKERS};
    if (!SetupHasAbsentModems(makers))
        return;
    const WinDevices present = WinDevices::Present(MODEM_CLASS);
    WinDevices::InProfile(MODEM_CLASS).RemoveIf([&](const WinDevice& modem) {
        return makers.Made(modem) && Contains(Upper(modem.DriverKey()["MatchingDeviceId"]), "USB") &&
               present.Count([&](const WinDevice& other) { return other.InstanceId() == modem.InstanceId(); }) == 0;
    });
}

void CoiCreateAndStartService()
{
    WinService service(AUDIO_SERVICE);
    const DWORD error = GetLastError();
    if (!service.ManagerIsOpen())
        OutputDebugStringA(Format("StartSVC OpenSCManager error = %lu", error).c_str());
    else if (!service && error == ERROR_SERVICE_DOES_NOT_EXIST)
        service.Create("Norva Modem Call Progress Audio",
                       WinQuoted(WinJoin(SystemFolders().audioService, SERVICE_PROGRAM)));
    service.Start();
}

void CoiStopService()
{
    WinService(AUDIO_SERVICE).Stop();
}

DWORD BeforeClassInstaller(DI_FUNCTION function)
{
    switch (function) {
    case DIF_ALLOW_INSTALL: installAllowed = true; return NO_ERROR;
    case DIF_INSTALLDEVICEFILES:
        if (installAllowed)
            CoiStopService();
        return NO_ERROR;
    case DIF_INSTALLDEVICE: CoiRemovePhantomUsbModems(); return ERROR_DI_POSTPROCESSING_REQUIRED;
    case DIF_REMOVE: SetupRemoveAudioService(); return ERROR_DI_POSTPROCESSING_REQUIRED;
    default: return NO_ERROR;
    }
}

} // namespace

extern "C" DWORD CALLBACK NorvaTarvelinkCoInstaller(DI_FUNCTION function, HDEVINFO, SP_DEVINFO_DATA*,
                                                    COINSTALLER_CONTEXT_DATA* context)
{
    if (!context->PostProcessing)
        return BeforeClassInstaller(function);
    if (function == DIF_INSTALLDEVICE) {
        CoiCreateAndStartService();
        installAllowed = false;
    }
    // What a second pass returns becomes the result of the whole request.
    return context->InstallResult;
}
