// Work that must wait for passive level.
#include "driver/passive_work.h"

#include "driver/device_extension.h"

namespace {

std::optional<PassiveWork::Entry> TakeEntry(PassiveWork& work)
{
    const InterruptLock::Guard guard(work.lock);
    if (work.taken != work.added)
        return work.entries[work.taken++ % work.entries.size()];
    work.scheduled = false;
    return std::nullopt;
}

void NTAPI DrvPassiveWorkItem(DEVICE_OBJECT* device, void*)
{
    Port& port = *PortOf(device);
    while (const auto entry = TakeEntry(port.passiveWork)) {
        port.passiveWork.worker = KeGetCurrentThread();
        entry->routine(port.hw, entry->argument);
        port.passiveWork.worker = nullptr;
    }
}

void NTAPI QueueWorkItem(KDPC*, void* work, void*, void*)
{
    IoQueueWorkItem(static_cast<PassiveWork*>(work)->item, DrvPassiveWorkItem, DelayedWorkQueue, nullptr);
}

} // namespace

bool DrvInitializePassiveWork(Port& port)
{
    PassiveWork& work = port.passiveWork;
    KeInitializeDpc(&work.dpc, QueueWorkItem, &work);
    work.item = IoAllocateWorkItem(port.hw.deviceObject);
    return work.item != nullptr;
}

void DrvReleasePassiveWork(Port& port)
{
    DrvWaitPortIdle(port);
    if (port.passiveWork.item)
        IoFreeWorkItem(std::exchange(port.passiveWork.item, nullptr));
}

bool DrvQueuePassiveWork(HwContext& hw, PassiveRoutine routine, Word argument)
{
    PassiveWork& work = PortOf(hw).passiveWork;
    const PassiveWork::Entry entry{routine, argument};
    const InterruptLock::Guard guard(work.lock);
    if (work.taken != work.added && work.entries[(work.added - 1) % work.entries.size()] == entry)
        return true;
    if (work.added - work.taken == work.entries.size())
        return false;
    work.entries[work.added++ % work.entries.size()] = entry;
    if (!work.scheduled.exchange(true))
        KeInsertQueueDpc(&work.dpc, nullptr, nullptr);
    return true;
}

bool DrvPassiveWorkAhead(HwContext& hw)
{
    const PassiveWork& work = PortOf(hw).passiveWork;
    return work.scheduled && work.worker != KeGetCurrentThread();
}

void DrvWaitPortIdle(Port& port)
{
    while (port.passiveWork.scheduled)
        DrvSleepMs(1);
}
