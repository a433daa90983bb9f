// The receive ring, and reads with their time-outs.
#include "driver/serial/receive.h"

#include "driver/serial/lines.h"
#include "driver/serial/queue.h"
#include "driver/serial/serial.h"
#include "driver/serial/wait.h"
#include "kernel/pool.h"

#include <algorithm>

namespace {

/// Copies the oldest bytes after the first `skip` into the buffer, as many as fit, and answers how many. The reader's
/// side: the ring stays as it is, and the pump lock is not needed.
uint32_t SerCopyFromRing(ReceiveRing& ring, uint32_t skip, Bytes buffer)
{
    const auto copied = static_cast<uint32_t>(std::min<size_t>(ring.Held() - skip, buffer.size()));
    const uint32_t from = (ring.readPos + skip) % ring.size;
    const uint32_t beforeEnd = std::min(copied, ring.size - from);
    std::copy_n(ring.start + from, beforeEnd, buffer.begin());
    std::copy_n(ring.start, copied - beforeEnd, buffer.begin() + beforeEnd);
    return copied;
}

/// Lets the oldest bytes go once they have been copied. Under the pump lock.
void SerConsumeRing(Port& port, uint32_t count)
{
    ReceiveRing& ring = port.serial.ring;
    ring.readPos = (ring.readPos + count) % ring.size;
    ring.count -= count;
    SerReleaseRxFlowControl(port);
}

/// How a read ends other than by filling its buffer.
struct ReadRules {
    /// It returns at once if it has this much.
    size_t enough;
    /// If it must wait, it waits for no more than this.
    size_t wanted;
    std::optional<LARGE_INTEGER> total;
    uint32_t intervalMs;
};

ReadRules RulesFor(const SERIAL_TIMEOUTS& timeouts, uint32_t length)
{
    const uint32_t interval = timeouts.ReadIntervalTimeout;
    const uint32_t multiplier = timeouts.ReadTotalTimeoutMultiplier;
    const uint32_t constant = timeouts.ReadTotalTimeoutConstant;
    const bool timed = multiplier != 0 || constant != 0;
    if (interval != MAXULONG)
        return {length, length, timed ? std::optional(TotalTimeout(length, multiplier, constant)) : std::nullopt,
                interval};
    if (!timed)
        return {0, length};
    if (constant == MAXULONG)
        return {length, length};
    if (multiplier == MAXULONG)
        return {1, 1, DueInMs(constant)};
    return {1, length, TotalTimeout(length, multiplier, constant)};
}

void SetIntervalTimer(ComPortState& serial)
{
    constexpr uint32_t LONG_INTERVAL_MS = 20'000, LONG_STEP_MS = 1000;
    constexpr LARGE_INTEGER NEXT_TICK{.QuadPart = -1};
    serial.intervalTimer.Set(serial.intervalMs < LONG_INTERVAL_MS ? NEXT_TICK : DueInMs(LONG_STEP_MS));
}

void SetRingLimits(ComPortState& serial)
{
    serial.handFlow.XoffLimit = serial.ring.size / 8;
    serial.handFlow.XonLimit = serial.ring.size / 2;
}

/// Moves the new ring in, with the bytes that came after the first `copied`. Under the pump lock.
void SerSwitchRing(Port& port, Bytes ring, uint32_t copied)
{
    ReceiveRing& old = port.serial.ring;
    copied += SerCopyFromRing(old, copied, ring.subspan(copied));
    old = {ring.data(), static_cast<uint32_t>(ring.size()), 0, copied};
    SetRingLimits(port.serial);
    SerReleaseRxFlowControl(port);
}

// The old ring becomes the request's, and is freed with it.
void SerResizeRing(Port& port, IRP* irp)
{
    const Bytes ring(OwnBuffer(irp), SystemBuffer<SERIAL_QUEUE_SIZE>(irp).InSize);
    uint8_t* old = port.serial.ring.start;
    if (ring.size() <= port.serial.ring.size)
        return;
    const uint32_t copied = SerCopyFromRing(port.serial.ring, 0, ring);
    DrvSyncWithIsr(port, [&] { SerSwitchRing(port, ring, copied); });
    OwnBuffer(irp) = old;
}

/// Takes the bytes copied so far out of the ring with those that came since, and unless that is enough hands the
/// rest of the read to the byte pump. Answers how many bytes the read has. Under the pump lock.
size_t SerArmRead(Port& port, Bytes buffer, uint32_t copied, const ReadRules& rules)
{
    ComPortState& serial = port.serial;
    copied += SerCopyFromRing(serial.ring, copied, buffer.subspan(copied));
    SerConsumeRing(port, copied);
    if (copied < rules.enough)
        serial.reading = {buffer.first(rules.wanted), copied};
    return copied;
}

} // namespace

NTSTATUS SerStartRead(Port& port, QueueLock&, IRP* irp)
{
    ComPortState& serial = port.serial;
    if (MajorFunction(irp) != IRP_MJ_READ) {
        SerResizeRing(port, irp);
        return STATUS_SUCCESS;
    }

    const uint32_t length = IoGetCurrentIrpStackLocation(irp)->Parameters.Read.Length;
    const Bytes buffer(&SystemBuffer<uint8_t>(irp), length);
    const ReadRules rules = RulesFor(serial.timeouts, length);
    const uint32_t copied = SerCopyFromRing(serial.ring, 0, buffer);
    if (copied >= rules.enough) {
        DrvSyncWithIsr(port, [&] { SerConsumeRing(port, copied); });
        irp->IoStatus.Information = copied;
        return STATUS_SUCCESS;
    }
    irp->IoStatus.Information = DrvSyncWithIsr(port, [&] { return SerArmRead(port, buffer, copied, rules); });
    if (irp->IoStatus.Information >= rules.enough)
        return STATUS_SUCCESS;

    if (rules.total)
        serial.readTimer.Set(*rules.total);
    if (rules.intervalMs != 0) {
        serial.intervalMs = rules.intervalMs;
        serial.readLastCount = irp->IoStatus.Information;
        serial.lastCharTick = DrvTickMs();
        SetIntervalTimer(serial);
    }
    return SerHoldRequest(irp, SerCancelCurrentRead);
}

namespace {

/// How many bytes the byte pump has put into the read. Under the pump lock.
size_t SerSnapshotReadCount(Port& port)
{
    return port.serial.reading.done;
}

/// Takes the read back from the byte pump, with what it has put into it. Under the pump lock.
Transfer SerDisarmRead(Port& port)
{
    return std::exchange(port.serial.reading, {});
}

void NTAPI SerCompleteReadDpc(KDPC*, void* context, void*, void*)
{
    Port& port = *static_cast<Port*>(context);
    if (QueueLock lock; DrvSyncWithIsr(port, [&] { return port.serial.reading.Finished(); }))
        SerFinishRead(port, lock, STATUS_SUCCESS);
}

void NTAPI SerReadTimeoutDpc(KDPC*, void* context, void*, void*)
{
    Port& port = *static_cast<Port*>(context);
    if (QueueLock lock; port.serial.readTimer.Expired())
        SerFinishRead(port, lock, STATUS_TIMEOUT);
}

// The interval does not run before the first byte.
void NTAPI SerIntervalTimeoutDpc(KDPC*, void* context, void*, void*)
{
    Port& port = *static_cast<Port*>(context);
    ComPortState& serial = port.serial;
    QueueLock lock;
    if (!serial.intervalTimer.Expired())
        return;
    const size_t count = DrvSyncWithIsr(port, [&] { return SerSnapshotReadCount(port); });
    if (std::exchange(serial.readLastCount, count) != count)
        serial.lastCharTick = DrvTickMs();
    else if (count > 0 && DrvTickMs() - serial.lastCharTick >= serial.intervalMs)
        return SerFinishRead(port, lock, STATUS_TIMEOUT);
    SetIntervalTimer(serial);
}

void ReportOverrun(ComPortState& serial)
{
    ++serial.perfStats.BufferOverrunErrorCount;
    serial.errorWord |= SERIAL_ERROR_QUEUEOVERRUN;
    if (serial.handFlow.FlowReplace & SERIAL_ERROR_CHAR)
        serial.ring.At(serial.ring.count - 1) = serial.specialChars.ErrorChar;
    if (serial.handFlow.ControlHandShake & SERIAL_ERROR_ABORT)
        KeInsertQueueDpc(&serial.errorDpc, nullptr, nullptr);
}

} // namespace

void SerFinishRead(Port& port, QueueLock& lock, NTSTATUS status)
{
    ComPortState& serial = port.serial;
    if (!serial.reads.current)
        return;
    const Transfer read = DrvSyncWithIsr(port, [&] { return SerDisarmRead(port); });
    serial.readTimer.Cancel();
    serial.intervalTimer.Cancel();
    serial.reads.current->IoStatus.Information = read.done;
    SerStartNext(port, lock, serial.reads, read.Finished() ? STATUS_SUCCESS : status);
}

void NTAPI SerCancelCurrentRead(DEVICE_OBJECT* device, IRP* irp)
{
    QueueLock lock(irp);
    SerFinishRead(*PortOf(device), lock, STATUS_CANCELLED);
}

void SerPutReceivedByte(Port& port, uint8_t byte)
{
    ComPortState& serial = port.serial;
    // With DSR sensitivity, what comes while DSR is off is dropped.
    if (serial.handFlow.ControlHandShake & SERIAL_DSR_SENSITIVITY) {
        SerHandleModemStatus(port);
        if (serial.rxHold & RX_HOLD_DSR)
            return;
    }
    SerStoreByte(port, byte);
}

void SerStoreByte(Port& port, uint8_t byte)
{
    ComPortState& serial = port.serial;
    if (serial.xoffCountLeft != 0 && --serial.xoffCountLeft == 0)
        KeInsertQueueDpc(&serial.xoffCompleteDpc, nullptr, nullptr);

    if (serial.reading.Active()) {
        serial.reading.buffer[serial.reading.done++] = byte;
        if (serial.reading.Finished())
            KeInsertQueueDpc(&serial.readCompleteDpc, nullptr, nullptr);
        return;
    }

    ReceiveRing& ring = serial.ring;
    SerApplyRxFlowControl(port, ring.count + 1);
    if (ring.count == ring.size)
        return ReportOverrun(serial);
    ring.Append(byte);
    if (ring.count == ring.Level80())
        SerRecordEvents(port, SERIAL_EV_RX80FULL);
}

void SerPurgeRing(Port& port)
{
    port.serial.ring.count = 0;
    SerReleaseRxFlowControl(port);
}

void SerInitializeReads(Port& port)
{
    port.serial.reads.start = SerStartRead;
    port.serial.reads.next = [](Port& reader, QueueLock& lock, NTSTATUS status) {
        return SerNextRequest(reader, lock, reader.serial.reads, status);
    };
    KeInitializeDpc(&port.serial.readCompleteDpc, SerCompleteReadDpc, &port);
    port.serial.readTimer.Initialize(SerReadTimeoutDpc, &port);
    port.serial.intervalTimer.Initialize(SerIntervalTimeoutDpc, &port);
}

bool SerAllocateRing(Port& port)
{
    constexpr uint32_t SIZE_FOR_SYSTEM[] = {128, 1024, 4096};
    ReceiveRing& ring = port.serial.ring;
    for (int system = MmQuerySystemSize(); system >= MmSmallSystem && !ring.start; --system)
        ring = {PoolAllocate(SIZE_FOR_SYSTEM[system]), SIZE_FOR_SYSTEM[system]};
    // The last application's escapes must not meet the reports of the core's start.
    port.serial.escapeChar = 0;
    return ring.start != nullptr;
}

void SerFreeRing(Port& port)
{
    PoolFree(port.serial.ring.start);
    port.serial.ring = {};
}

void DrvResetReadBuffer(Port& port)
{
    ComPortState& serial = port.serial;
    DrvSyncWithIsr(port, [&] {
        serial.ring.readPos = serial.ring.count = 0;
        SetRingLimits(serial);
        serial.waitMask = serial.eventHistory = serial.errorWord = 0;
        serial.escapeChar = 0;
        serial.perfStats = {};
    });
}
