#include "sim/pc/com_port.h"

#include "sim/kernel/machine.h"

#include <ntddser.h>

namespace sim {
namespace {

constexpr size_t READ_BYTES = 4096;
constexpr Duration COMMAND_LIMIT = 10s;

Scheduler& TheScheduler()
{
    return TheMachine().scheduler;
}

} // namespace

ComPort::ComPort(std::string_view name)
{
    if (const NTSTATUS status = Open(name); !NT_SUCCESS(status))
        BugCheck("the port did not open", ULONG(status));
}

NTSTATUS ComPort::Open(std::string_view name)
{
    if (const NTSTATUS status = file.Open(name); !NT_SUCCESS(status))
        return status;
    // A read returns with what there is, or else with the first byte.
    constexpr SERIAL_TIMEOUTS TIMEOUTS{MAXULONG, MAXULONG, MAXULONG - 1};
    file.Control(IOCTL_SERIAL_SET_BAUD_RATE, Pack(ULONG{115200}));
    file.Control(IOCTL_SERIAL_SET_LINE_CONTROL, Pack(SERIAL_LINE_CONTROL{STOP_BIT_1, NO_PARITY, 8}));
    file.Control(IOCTL_SERIAL_SET_TIMEOUTS, Pack(TIMEOUTS));
    file.Control(IOCTL_SERIAL_SET_DTR);
    file.Control(IOCTL_SERIAL_SET_RTS);
    reading = true;
    closing = false;
    TheScheduler().Spawn([this] { ReadAll(); });
    return STATUS_SUCCESS;
}

void ComPort::ReadAll()
{
    while (!closing) {
        if (received.size() >= readLimit) {
            TheScheduler().Sleep(5ms);
            continue;
        }
        read = file.Read(READ_BYTES);
        read->Wait();
        received += read->Text();
        if (!NT_SUCCESS(read->status))
            break;
    }
    reading = false;
}

void ComPort::Close()
{
    for (closing = true; reading; TheScheduler().Sleep(1ms))
        if (const RequestPtr pending = read)
            pending->Cancel();
    file.Close();
    writes.clear();
}

void ComPort::Send(std::string_view bytes)
{
    RequestPtr write = file.Write(bytes);
    writes.emplace_back(std::move(write), bytes.size());
}

size_t ComPort::Unsent()
{
    std::erase_if(writes, [](const auto& write) { return write.first->Done(); });
    size_t count = 0;
    for (const auto& [write, size] : writes)
        count += size;
    return count;
}

void ComPort::SetDtr(bool on)
{
    file.Control(on ? IOCTL_SERIAL_SET_DTR : IOCTL_SERIAL_CLR_DTR);
}

bool ComPort::Carrier()
{
    return file.IsOpen() && file.Control(IOCTL_SERIAL_GET_MODEMSTATUS, {}, sizeof(ULONG))->As<ULONG>() & SERIAL_MSR_DCD;
}

bool ComPort::Await(std::string_view text, Duration limit)
{
    return TheScheduler().RunUntil([&] { return Heard(text); }, limit);
}

std::string ComPort::Command(std::string_view line)
{
    received.clear();
    Send(std::string(line) + '\r');
    TheScheduler().RunUntil([&] { return received.ends_with("OK\r\n") || received.ends_with("ERROR\r\n"); },
                            COMMAND_LIMIT);
    return Take();
}

} // namespace sim
