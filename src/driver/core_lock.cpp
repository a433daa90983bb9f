// The core lock.
#include "driver/core_lock.h"

#include "controller/core/entry_points.h"
#include "driver/device_extension.h"
#include "driver/globals.h"
#include "driver/services/shell_state.h"

namespace {

enum class Attempt { TAKEN, BUSY, REFUSED, NO_INSTANCE };

constexpr ULONG SPIN_US = 20;
constexpr int SPINS = 100;

/// A holder that runs on another processor, at a raised level or as a thread at passive level that took the lock
/// there and is not the one that a caller here has displaced, will be gone soon: a caller at dispatch level waits for
/// it there. Deferred to the releaser's processor instead, a sample DPC could queue behind other drivers' DPCs a second
/// time, and the transmit engine would play a block that had yet to be written.
bool WaitsAtDispatch(KIRQL callerLevel, int attempts)
{
    const CoreLockState& core = globals.core;
    const bool elsewhere = core.holderIsRaised || (core.holderProcessor != KeGetCurrentProcessorNumber() &&
                                                   core.holder != KeGetCurrentThread());
    return callerLevel == DISPATCH_LEVEL && elsewhere && attempts < SPINS;
}

Attempt TryToTake(Port& port, bool mayNest, KIRQL callerLevel, KIRQL holdingLevel, int attempts)
{
    CoreLockState& core = globals.core;
    const InterruptLock::Guard guard(core.spinWord);
    if (!port.modemInstance)
        return Attempt::NO_INSTANCE;
    if (core.recursion == 0) {
        core.holder = KeGetCurrentThread();
        core.holderIsRaised = holdingLevel >= DISPATCH_LEVEL;
        core.holderProcessor = KeGetCurrentProcessorNumber();
        DrvSetCurrentInstance(port.modemInstance);
    } else if (!mayNest || core.holder != KeGetCurrentThread()) {
        if (callerLevel < DISPATCH_LEVEL || WaitsAtDispatch(callerLevel, attempts))
            return Attempt::BUSY;
        if (!std::exchange(port.queuedForRetry, true))
            InsertTailList(&core.refusedPorts, &port.retryLink);
        return Attempt::REFUSED;
    }
    ++core.recursion;
    return Attempt::TAKEN;
}

void AwaitRelease(int attempts, KIRQL callerLevel)
{
    if (callerLevel == DISPATCH_LEVEL || (globals.core.holderIsRaised && attempts < SPINS))
        KeStallExecutionProcessor(SPIN_US);
    else
        DrvSleepMs(1);
}

bool DrvAcquireCoreLock(Port& port, bool mayNest, KIRQL callerLevel)
{
    const bool raises = callerLevel < DISPATCH_LEVEL && port.hw.busAttachment == BusAttachment::DEFAULT;
    const KIRQL holdingLevel = raises ? KIRQL{DISPATCH_LEVEL} : callerLevel;
    for (int attempts = 0;; ++attempts) {
        KeRaiseIrql(holdingLevel, &callerLevel);
        const Attempt attempt = TryToTake(port, mayNest, callerLevel, holdingLevel, attempts);
        if (attempt == Attempt::TAKEN)
            return true;
        KeLowerIrql(callerLevel);
        if (attempt != Attempt::BUSY)
            return false;
        AwaitRelease(attempts, callerLevel);
    }
}

void DrvReleaseCoreLock()
{
    CoreLockState& core = globals.core;
    const InterruptLock::Guard guard(core.spinWord);
    if (--core.recursion > 0)
        return;
    while (!IsListEmpty(&core.refusedPorts)) {
        Port& refused = *CONTAINING_RECORD(RemoveHeadList(&core.refusedPorts), Port, retryLink);
        refused.queuedForRetry = false;
        DrvQueueSampleDpc(refused.hw);
    }
}

} // namespace

// While a thread holds the lock no samples move, so it must not be left waiting behind ordinary threads.
CoreLock::CoreLock(HwContext& hw, Nesting nesting)
{
    if (callerLevel == PASSIVE_LEVEL && KeQueryPriorityThread(KeGetCurrentThread()) < LOW_REALTIME_PRIORITY)
        callerPriority = KeSetPriorityThread(KeGetCurrentThread(), LOW_REALTIME_PRIORITY);
    held = DrvAcquireCoreLock(PortOf(hw), nesting == Nesting::ALLOWED, callerLevel);
}

OutermostCoreLock::OutermostCoreLock(Port& port) : CoreLock(port.hw, Nesting::NEVER) {}

CoreLock::~CoreLock()
{
    if (held) {
        DrvReleaseCoreLock();
        KeLowerIrql(callerLevel);
    }
    if (callerPriority)
        KeSetPriorityThread(KeGetCurrentThread(), *callerPriority);
}

void DrvPublishInstance(Port& port, ModemInstance* instance)
{
    // Waits out a holder of the old instance.
    const CoreLock lock(port.hw);
    const InterruptLock::Guard guard(globals.core.spinWord);
    port.modemInstance = instance;
}

void DrvForgetRefusedPort(Port& port)
{
    const InterruptLock::Guard guard(globals.core.spinWord);
    if (std::exchange(port.queuedForRetry, false))
        RemoveEntryList(&port.retryLink);
}

bool DrvPostCoreMessage(HwContext& hw, CoreMessage& message)
{
    const CoreLock lock(hw);
    return lock && CorePostMessage(message);
}

void DrvPrint(HwContext& hw, const char* text)
{
    if (const CoreLock lock(hw); lock)
        CorePrintf("%s", text);
}
