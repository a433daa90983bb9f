#include "sim/kernel/file.h"

#include "sim/kernel/machine.h"

namespace sim {
namespace {

/// Errors copy nothing back; warnings do.
bool IsError(NTSTATUS status)
{
    return ULONG(status) >> 30 == 3;
}

} // namespace

bool Request::Wait(std::optional<Duration> limit)
{
    Scheduler& scheduler = TheMachine().scheduler;
    return scheduler.Wait(done, limit ? std::optional(scheduler.Now() + *limit) : std::nullopt);
}

void Request::Cancel()
{
    KIRQL level;
    IoAcquireCancelSpinLock(&level);
    if (irp)
        CancelUnderLock(irp, level);
    else
        IoReleaseCancelSpinLock(level);
}

void Request::VerifyReturnedStatus() const
{
    if (returned && Done())
        Verify(*returned == (markedPending ? STATUS_PENDING : status), "a dispatch routine returned the wrong status");
    else if (returned)
        Verify(*returned == STATUS_PENDING, "a dispatch routine neither completed nor pended a request");
}

NTSTATUS File::Open(std::string_view name, ULONG options)
{
    Machine& machine = TheMachine();
    Verify(!device, "a file was opened twice");
    StackDevice* named = machine.io.FindDevice("\\DosDevices\\" + std::string(name));
    if (!named)
        return STATUS_OBJECT_NAME_NOT_FOUND;
    if (named->Flags & DO_DEVICE_INITIALIZING)
        return STATUS_NO_SUCH_DEVICE;
    machine.objects.Reference(named);
    const NTSTATUS status = machine.io.Call(named, {IRP_MJ_CREATE, 0, false, {.Create = {options}}});
    if (NT_SUCCESS(status))
        device = named;
    else
        machine.objects.Dereference(named);
    return status;
}

void File::Close()
{
    StackDevice* closing = std::exchange(device, nullptr);
    if (!closing)
        return;
    Machine& machine = TheMachine();
    machine.io.Call(closing, {IRP_MJ_CLEANUP});
    Verify(machine.scheduler.RunUntil([&] { return outstanding == 0; }, 10s),
           "a request outlived its handle's cleanup");
    machine.io.Call(closing, {IRP_MJ_CLOSE});
    machine.objects.Dereference(closing);
}

RequestPtr File::Read(size_t length)
{
    return Send({IRP_MJ_READ, 0, false, {.Read = {ULONG(length)}}}, {}, length);
}

RequestPtr File::Write(std::span<const uint8_t> bytes)
{
    return Send({IRP_MJ_WRITE, 0, false, {.Write = {ULONG(bytes.size())}}}, bytes);
}

RequestPtr File::Control(ULONG code, const Buffer& input, size_t outputLength, UCHAR major)
{
    return Send({major, 0, false, {.DeviceIoControl = {ULONG(outputLength), ULONG(input.size()), code}}}, input,
                outputLength);
}

RequestPtr File::Send(const IO_STACK_LOCATION& parameters, std::span<const uint8_t> input, size_t outputLength)
{
    Machine& machine = TheMachine();
    Verify(device, "a request on a closed file");
    const auto request = std::make_shared<Request>();
    request->systemBuffer = Buffer(std::max(input.size(), outputLength), STALE_BYTE);
    std::ranges::copy(input, request->systemBuffer.begin());

    Packet& packet = machine.io.NewPacket(device->StackSize);
    packet.stack.back() = parameters;
    packet.RequestorMode = UserMode;
    packet.AssociatedIrp.SystemBuffer = request->systemBuffer.data();
    packet.UserBuffer = outputLength > 0 ? &request->output : nullptr;
    const bool isWrite = parameters.MajorFunction == IRP_MJ_WRITE;
    const size_t limit = isWrite ? input.size() : outputLength;
    packet.onFinished = [=, this, &machine](Packet& finished) {
        request->status = finished.IoStatus.Status;
        request->information = finished.IoStatus.Information;
        request->markedPending = finished.PendingReturned;
        Verify(limit == 0 || request->information <= limit, "a reply is longer than the caller's buffer");
        request->output = std::move(request->systemBuffer);
        request->output.resize(limit == 0 || isWrite || IsError(request->status) ? 0 : request->information);
        // A copy, so that the sanitizer sees any later use of the system buffer.
        request->output = Buffer(request->output);
        request->irp = nullptr;
        --outstanding;
        machine.scheduler.Signal(request->done);
        request->VerifyReturnedStatus();
    };

    request->irp = &packet;
    ++outstanding;
    if (beforeSending)
        beforeSending(packet);
    request->returned = IoCallDriver(device, &packet);
    request->VerifyReturnedStatus();
    return request;
}

} // namespace sim
