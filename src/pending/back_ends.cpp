// Bus back-ends that have not landed. Their owner removes each body with the real routine.
#include "hardware/families.h"

void TolmereInstallOps(HwContext&) {}
void UsbInstallOps(HwContext&) {}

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
