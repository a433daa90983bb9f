// Opening and closing the COM port.
#include "driver/open_close.h"

#include "driver/dispatch.h"
#include "driver/globals.h"
#include "driver/modem_instance.h"
#include "driver/port_list.h"
#include "driver/samples.h"
#include "driver/serial/serial.h"
#include "kernel/registry.h"
#include "kernel/requests.h"

namespace {

constexpr uint32_t NEVER_DEFER = 0;
constexpr uint32_t DEFER_WITHOUT_LIMIT = UINT32_MAX;

bool OpenModem(Port& port)
{
    if (!port.started || !SerAllocateRing(port))
        return false;
    if (!DrvOpenModemInstance(port)) {
        SerFreeRing(port);
        return false;
    }
    DrvCpuNotifyOpen(port.cpuNotice);
    CfgLoadDeferCloseTime(port);
    return true;
}

NTSTATUS Open(Port& port)
{
    const Mutex::Guard guard(port.lifecycle);
    if (port.handleOpen)
        return STATUS_ACCESS_DENIED;
    const bool resumed = port.deferredClosePending;
    if (!resumed && !OpenModem(port))
        return STATUS_INSUFFICIENT_RESOURCES;

    DrvResetReadBuffer(port);
    StatSetStatsValid();
    port.handleOpen = true;
    port.deferredClosePending = false;
    port.portOpen = true;
    if (!resumed)
        port.hw.ops.startDma(port.hw);
    DrvStartPollTimer(port);
    if (port.usbFamily)
        UsbAddOpenReference(port.hw);
    DrvWaitPortIdle(port);
    globals.clientEvents.Signal(ClientEvent::MODEM_READY);
    return STATUS_SUCCESS;
}

void DrvStartDeferredClose(Port& port)
{
    port.deferredClosePending = true;
    port.closeTick = DrvTickMs();
    if (port.deferCloseTime != DEFER_WITHOUT_LIMIT)
        port.deferredCloseThread.RunInMs(port.deferCloseTime);
}

void Close(Port& port)
{
    const Mutex::Guard guard(port.lifecycle);
    if (!port.handleOpen.exchange(false))
        return;
    SerClearHolds(port);
    DrvCancelWaitWake(port);
    if (port.portOpen && port.deferCloseTime != NEVER_DEFER)
        DrvStartDeferredClose(port);
    else
        DrvCloseModem(port);
    StatClearStats();
    DrvCpuNotifyClose(port.cpuNotice);
    if (port.usbFamily)
        UsbReleaseOpenReference(port.hw);
}

// The port may have been opened, and even closed again, while this thread waited for the mutex.
void DrvDeferredCloseThread(void* context)
{
    Port& port = *static_cast<Port*>(context);
    const Mutex::Guard guard(port.lifecycle);
    if (!port.deferredClosePending || port.deferCloseTime == DEFER_WITHOUT_LIMIT)
        return;
    if (const uint32_t elapsed = DrvTickMs() - port.closeTick; elapsed < port.deferCloseTime)
        port.deferredCloseThread.RunInMs(port.deferCloseTime - elapsed);
    else
        DrvCloseModem(port);
}

} // namespace

void DrvInitializeDeferredClose(Port& port)
{
    port.deferredCloseThread.Initialize(DrvDeferredCloseThread, &port);
}

void CfgLoadDeferCloseTime(Port& port)
{
    const std::optional<uint32_t> stored = CfgReadNumber(PRODUCT_KEY, "DeferCloseTime");
    if (stored && port.deferredCloseThread.Start())
        port.deferCloseTime = *stored != 0 ? *stored : DEFER_WITHOUT_LIMIT;
    else
        port.deferCloseTime = NEVER_DEFER;
}

void DrvCloseModem(Port& port)
{
    if (!port.portOpen)
        return;
    DrvRunDownPort(port);
    {
        // Taken and let go at once: whoever held it has finished, and whoever takes it next sees the port closed.
        const CoreLock barrier(port.hw);
    }
    port.deferredClosePending = false;
    SerEndAllRequests(port);
    DrvCancelWaitWake(port);
    DrvWaitPortIdle(port);
    port.hw.ops.stopDma(port.hw);
    DrvCloseModemInstance(port);
    SerFreeRing(port);
}

void DrvFlushDeferredClose(Port& port)
{
    const Mutex::Guard guard(port.lifecycle);
    if (port.deferredClosePending)
        DrvCloseModem(port);
}

NTSTATUS NTAPI SerDispatchCreate(DEVICE_OBJECT* device, IRP* irp)
{
    if (IoGetCurrentIrpStackLocation(irp)->Parameters.Create.Options & FILE_DIRECTORY_FILE)
        return CompleteRequest(irp, STATUS_NOT_A_DIRECTORY);
    return CompleteRequest(irp, PortOf(device) ? Open(*PortOf(device)) : STATUS_SUCCESS);
}

NTSTATUS NTAPI SerDispatchClose(DEVICE_OBJECT* device, IRP* irp)
{
    if (Port* port = PortOf(device))
        Close(*port);
    else if (const PortReference first = XfaceFirstOpenPort())
        XfaceSignalReader(*first);
    return CompleteRequest(irp, STATUS_SUCCESS);
}
