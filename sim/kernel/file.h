// An application's handle to a device, and the buffered requests that it sends.
#pragma once

#include "sim/kernel/io_manager.h"

#include <span>

namespace sim {

using Buffer = std::vector<uint8_t>;

/// The bytes of the values, one after another.
template <typename... Values>
Buffer Pack(const Values&... values)
{
    Buffer bytes((sizeof values + ... + 0));
    [[maybe_unused]] uint8_t* next = bytes.data();
    ((std::memcpy(next, &values, sizeof values), next += sizeof values), ...);
    return bytes;
}

/// What the part of a system buffer beyond the input holds when the driver gets it.
constexpr uint8_t STALE_BYTE = 0xCD;

/// An overlapped request.
class Request {
public:
    bool Done() const { return done.signalled; }
    /// False when the time ran out.
    bool Wait(std::optional<Duration> limit = std::nullopt);
    void Cancel();

    template <typename T>
    T As(size_t offset = 0) const
    {
        T value{};
        if (offset + sizeof value <= output.size())
            std::memcpy(&value, output.data() + offset, sizeof value);
        return value;
    }
    std::string Text() const { return {output.begin(), output.end()}; }

    NTSTATUS status = STATUS_PENDING;
    size_t information = 0;
    Buffer output;

private:
    friend class File;
    void VerifyReturnedStatus() const;

    IRP* irp = nullptr;
    Buffer systemBuffer;
    DISPATCHER_HEADER done{};
    std::optional<NTSTATUS> returned;
    bool markedPending = false;
};

using RequestPtr = std::shared_ptr<Request>;

class File {
public:
    File() = default;
    ~File() { Close(); }
    File(const File&) = delete;

    /// `name` is a link such as "COM3".
    NTSTATUS Open(std::string_view name, ULONG options = 0);
    /// The driver sees the cleanup at once and the close when the last request has ended.
    void Close();
    bool IsOpen() const { return device != nullptr; }

    RequestPtr Read(size_t length);
    RequestPtr Write(std::span<const uint8_t> bytes);
    RequestPtr Write(std::string_view text) { return Write(Buffer(text.begin(), text.end())); }
    RequestPtr Control(ULONG code, const Buffer& input = {}, size_t outputLength = 0,
                       UCHAR major = IRP_MJ_DEVICE_CONTROL);
    /// Any other request.
    RequestPtr Send(const IO_STACK_LOCATION& parameters, std::span<const uint8_t> input = {}, size_t outputLength = 0);

    /// Sees each request just before the driver does.
    std::function<void(IRP&)> beforeSending;

private:
    StackDevice* device = nullptr;
    int outstanding = 0;
};

} // namespace sim
