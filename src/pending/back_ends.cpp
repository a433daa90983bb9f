// Bus back-ends that have not landed. Their owner removes each body with the real routine.
#include "hardware/families.h"

void PellaskInstallOps(HwContext&) {}
void TolmereInstallOps(HwContext&) {}
void VandryInstallOps(HwContext&) {}
void UsbInstallOps(HwContext&) {}
void HdaInstallOps(HwContext&) {}

NTSTATUS UsbInitDeviceContext(HwContext&)
{
    return STATUS_INSUFFICIENT_RESOURCES;
}
NTSTATUS UsbStartDevice(HwContext&)
{
    return STATUS_INSUFFICIENT_RESOURCES;
}
void UsbPnpQueryStop(HwContext&) {}
void UsbPnpCancelStop(HwContext&) {}
void UsbPnpStopDevice(HwContext&) {}
void UsbPnpSurpriseRemoval(HwContext&) {}
void UsbPnpRemoveDevice(HwContext&) {}
void UsbAddOpenReference(HwContext&) {}
void UsbReleaseOpenReference(HwContext&) {}
void UsbForgetFailures(HwContext&) {}
void UsbResumeIdleDevice(HwContext&) {}
