// Power requests: the driver owns the power policy of its devices.
#include "driver/power.h"

#include "driver/dispatch.h"
#include "driver/globals.h"
#include "driver/open_close.h"
#include "kernel/requests.h"

namespace {

constexpr uint32_t HANG_UP_MS = 500;
/// The Corvane's link can take seconds to come up, during which the bus does not find the chip.
constexpr int CORVANE_RESUME_ATTEMPTS = 5;
constexpr uint32_t CORVANE_RETRY_MS = 500;

/// How long a device request that found no memory waits before it is asked again.
constexpr uint32_t REQUEST_RETRY_MS = 100;
/// The system request for a sleeping state fails when its device request cannot be made after so many attempts.
constexpr int SLEEP_REQUEST_ATTEMPTS = 5;
/// A back-end that finds no memory for its resume tries again, as often as this and that far apart.
constexpr int RESUME_ATTEMPTS = 5;
constexpr uint32_t RESUME_RETRY_MS = 100;

constexpr uint32_t WAKE_FLAGS = CodecFlag::WAKE_FROM_HIBERNATION | CodecFlag::NO_WAKE_FROM_STANDBY;

bool IsCorvaneWith(const HwContext& hw, uint32_t wakeFlags)
{
    return hw.codecType == CodecType::CORVANE && (hw.codecFlags & WAKE_FLAGS) == wakeFlags;
}

bool InUse(const Port& port)
{
    return port.portOpen && !port.deferredClosePending;
}

Port& PortOf(IRP* irp)
{
    return *PortOf(IoGetCurrentIrpStackLocation(irp)->DeviceObject);
}

NTSTATUS PassOn(Port& port, IRP* irp)
{
    PoStartNextPowerIrp(irp);
    IoSkipCurrentIrpStackLocation(irp);
    return PoCallDriver(port.hw.lowerDevice, irp);
}

NTSTATUS Agree(Port& port, IRP* irp)
{
    irp->IoStatus.Status = STATUS_SUCCESS;
    return PassOn(port, irp);
}

NTSTATUS Finish(IRP* irp, NTSTATUS status)
{
    PoStartNextPowerIrp(irp);
    return CompleteRequest(irp, status);
}

NTSTATUS Forward(Port& port, IRP* irp, PIO_COMPLETION_ROUTINE completion)
{
    IoMarkIrpPending(irp);
    IoCopyCurrentIrpStackLocationToNext(irp);
    IoSetCompletionRoutine(irp, completion, &port, TRUE, TRUE, TRUE);
    PoCallDriver(port.hw.lowerDevice, irp);
    return STATUS_PENDING;
}

NTSTATUS RequestDeviceState(Port& port, DEVICE_POWER_STATE state, PREQUEST_POWER_COMPLETE completion = nullptr,
                            void* context = nullptr)
{
    return PoRequestPowerIrp(port.hw.physicalDevice, IRP_MN_SET_POWER, {.DeviceState = state}, completion, context,
                             nullptr);
}

void AskAgainLater(Port& port)
{
    KeSetTimer(&port.power.retryTimer, DueInMs(REQUEST_RETRY_MS), &port.power.retryDpc);
}

// Without D0 the port can do nothing at all, so a request that cannot be made is asked again until it can, for as long
// as the system is working.
void RequestFullPower(Port& port)
{
    if (!NT_SUCCESS(RequestDeviceState(port, PowerDeviceD0)))
        AskAgainLater(port);
}

DEVICE_POWER_STATE DeviceStateFor(const Port& port, SYSTEM_POWER_STATE state)
{
    return state < PowerSystemMaximum ? port.power.deviceStateFor[state] : PowerDeviceUnspecified;
}

void NTAPI DrvDevicePowerComplete(DEVICE_OBJECT*, UCHAR, POWER_STATE, void* systemRequest, IO_STATUS_BLOCK* result)
{
    Finish(static_cast<IRP*>(systemRequest), result->Status);
}

// A call that the system's sleep would leave up must still be ended, so a device request that finds no memory is asked
// again a few times before the system request fails. Answers a failure, or success while the system request waits.
NTSTATUS RequestSleepState(Port& port, IRP* systemRequest)
{
    PowerState& power = port.power;
    const NTSTATUS status =
        RequestDeviceState(port, DeviceStateFor(port, port.hw.systemPowerState), DrvDevicePowerComplete, systemRequest);
    if (NT_SUCCESS(status) || ++power.sleepRequestAttempts == SLEEP_REQUEST_ATTEMPTS)
        return status;
    power.waitingRequest = systemRequest;
    AskAgainLater(port);
    return STATUS_SUCCESS;
}

void NTAPI DrvPowerRetryDpc(KDPC*, void* context, void*, void*)
{
    Port& port = *static_cast<Port*>(context);
    if (IRP* systemRequest = std::exchange(port.power.waitingRequest, nullptr)) {
        if (const NTSTATUS status = RequestSleepState(port, systemRequest); !NT_SUCCESS(status))
            Finish(systemRequest, status);
    } else if (port.started && port.hw.systemPowerState == PowerSystemWorking &&
               port.power.devicePowerState != PowerDeviceD0) {
        RequestFullPower(port);
    }
}

void ReportDeviceState(Port& port, DEVICE_POWER_STATE state)
{
    port.power.devicePowerState = state;
    PoSetPowerState(port.hw.deviceObject, DevicePowerState, {.DeviceState = state});
}

void NTAPI DrvWaitWakeComplete(DEVICE_OBJECT*, UCHAR, POWER_STATE, void* context, IO_STATUS_BLOCK* result)
{
    Port& port = *static_cast<Port*>(context);
    const InterruptLock::Guard guard(port.power.waitWakeLock, DISPATCH_LEVEL);
    port.power.waitWakeRequest = nullptr;
    if (NT_SUCCESS(result->Status))
        RequestFullPower(port);
}

void DrvArmWaitWake(Port& port)
{
    PowerState& power = port.power;
    if (!power.waitWakeRequest && power.systemWake > PowerSystemWorking && power.deviceWake != PowerDeviceUnspecified)
        PoRequestPowerIrp(port.hw.physicalDevice, IRP_MN_WAIT_WAKE, {.SystemState = power.systemWake},
                          DrvWaitWakeComplete, &port, &power.waitWakeRequest);
}

void DrvWritePciConfigFlag(HwContext& hw)
{
    constexpr uint32_t POWER_DOWN_REGISTER = 0x138;
    uint32_t flag = 1;
    if (hw.pcieWindow)
        hw.pcieWindow.Write32(POWER_DOWN_REGISTER, flag);
    else
        DrvPciConfigAccess(hw.physicalDevice, ConfigAccess::WRITE, POWER_DOWN_REGISTER, flag);
}

// The sample service leaves the hardware alone from the moment the state is stored.
void DrvSetHwPowerState(HwContext& hw, PowerLevel level)
{
    {
        const CoreLock lock(hw);
        hw.powerState = level;
    }
    DrvWaitPortIdle(PortOf(hw));
    hw.ops.setPowerState(hw, level);
}

void DrvSetPowerLow(Port& port, DEVICE_POWER_STATE state)
{
    const Mutex::Guard guard(port.lifecycle);
    HwContext& hw = port.hw;
    if (port.portOpen && hw.offHook) {
        DrvPost(hw, Message::END_CALL);
        DrvSleepMs(HANG_UP_MS);
    }
    if (port.portOpen && !hw.disableWakeOnRing) {
        DrvArmWaitWake(port);
        if (IsCorvaneWith(hw, CodecFlag::WAKE_FROM_HIBERNATION))
            DrvWritePciConfigFlag(hw);
    }
    // A port whose close was deferred since the query would find its hardware reset.
    if (port.deferredClosePending)
        DrvCloseModem(port);
    ReportDeviceState(port, state);
    if (port.portOpen)
        DrvSetHwPowerState(hw, static_cast<PowerLevel>(state - PowerDeviceD0));
    hw.corvaneInterruptsEnabled = false;
}

bool ResumeOpenPort(HwContext& hw)
{
    for (int attempt = 1;; ++attempt) {
        if (hw.ops.setPowerState(hw, PowerLevel::D0))
            return true;
        if (attempt == RESUME_ATTEMPTS)
            return false;
        DrvSleepMs(RESUME_RETRY_MS);
    }
}

void DrvResumeHardware(Port& port)
{
    const Mutex::Guard guard(port.lifecycle);
    HwContext& hw = port.hw;
    bool resumed = true;
    if (port.portOpen) {
        hw.corvaneInterruptsEnabled = true;
        resumed = ResumeOpenPort(hw);
        hw.lastServiceTick = DrvTickMs();
        hw.powerState = PowerLevel::D0;
    } else if (port.usbFamily && port.started) {
        UsbResumeIdleDevice(hw);
    }
    ReportDeviceState(port, PowerDeviceD0);
    // A modem that cannot be brought back is lost to its handle as at a stop, and the next open starts it afresh.
    if (!resumed)
        DrvCloseModem(port);
    else if (InUse(port))
        globals.clientEvents.Signal(ClientEvent::MODEM_READY);
}

NTSTATUS NTAPI DrvPowerUpComplete(DEVICE_OBJECT*, IRP* irp, void* context);

void NTAPI FinishPowerUp(DEVICE_OBJECT* device, void* context)
{
    Port& port = *PortOf(device);
    IRP* irp = static_cast<IRP*>(context);
    const NTSTATUS status = irp->IoStatus.Status;
    if (port.usbFamily)
        UsbForgetFailures(port.hw);
    if (status == STATUS_NO_SUCH_DEVICE && port.hw.codecType == CodecType::CORVANE &&
        ++port.power.resumeAttempts < CORVANE_RESUME_ATTEMPTS) {
        DrvSleepMs(CORVANE_RETRY_MS);
        Forward(port, irp, DrvPowerUpComplete);
        return;
    }
    if (NT_SUCCESS(status))
        DrvResumeHardware(port);
    Finish(irp, status);
}

// Resuming the hardware waits, which a completion routine must not.
NTSTATUS NTAPI DrvPowerUpComplete(DEVICE_OBJECT*, IRP* irp, void* context)
{
    IoQueueWorkItem(static_cast<Port*>(context)->power.resumeWork, FinishPowerUp, DelayedWorkQueue, irp);
    return STATUS_MORE_PROCESSING_REQUIRED;
}

NTSTATUS DrvSetPowerD0(Port& port, IRP* irp)
{
    DrvCancelWaitWake(port);
    port.power.resumeAttempts = 0;
    return Forward(port, irp, DrvPowerUpComplete);
}

NTSTATUS SetDevicePower(Port& port, IRP* irp, DEVICE_POWER_STATE state)
{
    if (state == port.power.devicePowerState)
        return Agree(port, irp);
    // A wake asks for D0 before the system is back; the request that follows the working state resumes.
    if (state == PowerDeviceD0 && port.hw.systemPowerState == PowerSystemWorking)
        return DrvSetPowerD0(port, irp);
    if (state > PowerDeviceD0 && state <= PowerDeviceD3)
        DrvSetPowerLow(port, state);
    return Agree(port, irp);
}

NTSTATUS NTAPI DrvSystemPowerComplete(DEVICE_OBJECT*, IRP* irp, void*)
{
    Port& port = PortOf(irp);
    NTSTATUS status = irp->IoStatus.Status;
    if (NT_SUCCESS(status)) {
        port.power.sleepRequestAttempts = 0;
        status = RequestSleepState(port, irp);
    }
    if (NT_SUCCESS(status))
        return STATUS_MORE_PROCESSING_REQUIRED;
    irp->IoStatus.Status = status;
    PoStartNextPowerIrp(irp);
    return STATUS_SUCCESS;
}

NTSTATUS SetSystemPower(Port& port, IRP* irp, SYSTEM_POWER_STATE systemState)
{
    port.hw.systemPowerState = systemState;
    const DEVICE_POWER_STATE state = DeviceStateFor(port, systemState);
    if (state < port.power.devicePowerState) {
        PoSetPowerState(port.hw.deviceObject, SystemPowerState, {.SystemState = systemState});
        if (state == PowerDeviceD0)
            RequestFullPower(port);
        else
            RequestDeviceState(port, state);
        return Agree(port, irp);
    }
    if (port.power.waitWakeRequest && state > port.power.deviceWake)
        return Finish(irp, STATUS_INVALID_DEVICE_STATE);
    return Forward(port, irp, DrvSystemPowerComplete);
}

} // namespace

NTSTATUS NTAPI DrvDispatchPower(DEVICE_OBJECT* device, IRP* irp)
{
    if (!PortOf(device))
        return Finish(irp, STATUS_NOT_SUPPORTED);
    Port& port = *PortOf(device);
    const IO_STACK_LOCATION& request = *IoGetCurrentIrpStackLocation(irp);

    if (request.MinorFunction == IRP_MN_SET_POWER) {
        const POWER_STATE state = request.Parameters.Power.State;
        return request.Parameters.Power.Type == SystemPowerState ? SetSystemPower(port, irp, state.SystemState)
                                                                 : SetDevicePower(port, irp, state.DeviceState);
    }
    if (request.MinorFunction == IRP_MN_QUERY_POWER)
        DrvFlushDeferredClose(port);
    return PassOn(port, irp);
}

void DrvInitializePowerRetry(Port& port)
{
    KeInitializeTimerEx(&port.power.retryTimer, NotificationTimer);
    KeInitializeDpc(&port.power.retryDpc, DrvPowerRetryDpc, &port);
}

bool DrvInitializePower(Port& port)
{
    PowerState& power = port.power;
    port.hw.systemPowerState = PowerSystemWorking;
    power.devicePowerState = PowerDeviceD0;
    power.deviceStateFor[PowerSystemWorking] = PowerDeviceD0;
    power.systemWake = PowerSystemSleeping3;
    power.deviceWake = PowerDeviceD3;
    power.resumeWork = IoAllocateWorkItem(port.hw.deviceObject);
    return power.resumeWork != nullptr;
}

// The port has stopped, so the timer's routine sets it no more.
void DrvReleasePower(Port& port)
{
    KeCancelTimer(&port.power.retryTimer);
    FlushQueuedDpcs();
    if (port.power.resumeWork)
        IoFreeWorkItem(std::exchange(port.power.resumeWork, nullptr));
}

// The modem never stays at full power while the system sleeps.
void DrvAdoptCapabilities(Port& port, DEVICE_CAPABILITIES& capabilities)
{
    for (int state = PowerSystemSleeping1; state < PowerSystemMaximum; ++state) {
        const bool light = state <= PowerSystemSleeping2 && port.hw.codecType != CodecType::ALI_1535P;
        const DEVICE_POWER_STATE offered = capabilities.DeviceState[state];
        port.power.deviceStateFor[state] = offered != PowerDeviceD0 ? offered : light ? PowerDeviceD1 : PowerDeviceD3;
    }
    if (IsCorvaneWith(port.hw, CodecFlag::NO_WAKE_FROM_STANDBY)) {
        capabilities.SystemWake = PowerSystemUnspecified;
        capabilities.DeviceWake = PowerDeviceUnspecified;
    }
    port.power.systemWake = capabilities.SystemWake;
    port.power.deviceWake = capabilities.DeviceWake;
}

void DrvCancelWaitWake(Port& port)
{
    const InterruptLock::Guard guard(port.power.waitWakeLock, DISPATCH_LEVEL);
    if (port.power.waitWakeRequest)
        IoCancelIrp(port.power.waitWakeRequest);
}

void DrvSetSystemRequired(Port& port, bool required)
{
    void*& registration = port.power.systemRequiredHandle;
    if (required)
        registration = PoRegisterSystemState(registration, ES_CONTINUOUS | ES_SYSTEM_REQUIRED);
    else if (registration)
        PoUnregisterSystemState(std::exchange(registration, nullptr));
}
