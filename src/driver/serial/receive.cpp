// The receive ring, and reads with their time-outs.
#include "driver/serial/receive.h"

#include "driver/serial/lines.h"
#include "driver/serial/queue.h"
#include "driver/serial/serial.h"
#include "driver/serial/wait.h"
#include "kernel/pool.h"

#include <algorithm>

uint32_t ReceiveRing::TakeInto(Bytes buffer)
{
    const auto taken = static_cast<uint32_t>(std::min<size_t>(count, buffer.size()));
    const uint32_t beforeEnd = std::min(taken, size - readPos);
    std::copy_n(start + readPos, beforeEnd, buffer.begin());
    std::copy_n(start, taken - beforeEnd, buffer.begin() + beforeEnd);
    readPos = (readPos + taken) % size;
    count -= taken;
    return taken;
}

namespace {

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

// The old ring becomes the request's, and is freed with it.
void SerResizeRing(Port& port, IRP* irp)
{
    ReceiveRing& ring = port.serial.ring;
    const uint32_t size = SystemBuffer<SERIAL_QUEUE_SIZE>(irp).InSize;
    if (size <= ring.size)
        return;
    const uint32_t count = ring.TakeInto({OwnBuffer(irp), size});
    ring = {std::exchange(OwnBuffer(irp), ring.start), size, 0, count};
    SetRingLimits(port.serial);
    SerReleaseRxFlowControl(port);
}

NTSTATUS SerStartRead(Port& port, QueueLock&, IRP* irp)
{
    ComPortState& serial = port.serial;
    if (MajorFunction(irp) != IRP_MJ_READ) {
        DrvSyncWithIsr(port, [&] { SerResizeRing(port, irp); });
        return STATUS_SUCCESS;
    }

    const uint32_t length = IoGetCurrentIrpStackLocation(irp)->Parameters.Read.Length;
    const Bytes buffer(&SystemBuffer<uint8_t>(irp), length);
    const ReadRules rules = RulesFor(serial.timeouts, length);
    const size_t copied = DrvSyncWithIsr(port, [&] {
        const size_t taken = serial.ring.TakeInto(buffer);
        SerReleaseRxFlowControl(port);
        if (taken < rules.enough)
            serial.reading = {buffer.first(rules.wanted), taken};
        return taken;
    });
    irp->IoStatus.Information = copied;
    if (copied >= rules.enough)
        return STATUS_SUCCESS;

    if (rules.total)
        serial.readTimer.Set(*rules.total);
    if (rules.intervalMs != 0) {
        serial.intervalMs = rules.intervalMs;
        serial.readLastCount = copied;
        serial.lastCharTick = DrvTickMs();
        SetIntervalTimer(serial);
    }
    return STATUS_PENDING;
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
    const size_t count = DrvSyncWithIsr(port, [&] { return serial.reading.done; });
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
    const Transfer read = DrvSyncWithIsr(port, [&] { return std::exchange(serial.reading, {}); });
    serial.readTimer.Cancel();
    serial.intervalTimer.Cancel();
    serial.reads.current->IoStatus.Information = read.done;
    SerNextRequest(port, lock, serial.reads, read.Finished() ? STATUS_SUCCESS : status);
}

void SerPutReceivedByte(Port& port, uint8_t byte)
{
    ComPortState& serial = port.serial;
    if (serial.handFlow.ControlHandShake & SERIAL_DSR_SENSITIVITY && !(serial.modemStatus & MODEM_DSR)) {
        serial.rxHold |= RX_HOLD_DSR;
        return;
    }
    SerStoreByte(port, byte);
}

void SerStoreByte(Port& port, uint8_t byte)
{
    ComPortState& serial = port.serial;
    if (serial.xoffCountLeft != 0 && --serial.xoffCountLeft == 0)
        SerQueueCompletion(port);

    if (serial.reading.Active()) {
        serial.reading.buffer[serial.reading.done++] = byte;
        if (serial.reading.Finished())
            SerQueueCompletion(port);
        return;
    }

    ReceiveRing& ring = serial.ring;
    SerApplyRxFlowControl(port, ring.count + 1);
    if (ring.count == ring.size)
        return ReportOverrun(serial);
    ring.At(ring.count++) = byte;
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
