#include "sim/host/core_host.h"

#include "controller/core/entry_points.h"
#include "controller/core/instance.h"
#include "controller/dte/port.h"
#include "controller/settings/country_table.h"
#include "driver/services/shell_state.h"

#include <utility>

namespace sim {
namespace {

constexpr double BLOCK_SECONDS = double(BLOCK_SAMPLES) / CODEC_RATE_HZ;
/// What a COM port at 921600 bit/s carries in one block, roughly.
constexpr size_t BYTES_PER_BLOCK = 512;
constexpr uint32_t FORMAT_8N1 = FORMAT_DATA_BITS.Placed(8 - MIN_DATA_BITS);

void MakeCurrent(ModemInstance* instance)
{
    DrvSetCurrentInstance(instance);
    CoreMakeCurrent(instance);
}

} // namespace

CoreHost::Scope::Scope(CoreHost& host)
    : outer(DrvGetCurrentInstance()), own(reinterpret_cast<ModemInstance*>(host.memory.data()))
{
    if (outer != own)
        MakeCurrent(own);
}

CoreHost::Scope::~Scope()
{
    if (outer != own)
        MakeCurrent(outer);
}

CoreHost::CoreHost(HostOptions options)
    : profile(std::move(options.profile)), memory(CoreGetInstanceSize() / sizeof(uint64_t) + 1)
{
    if (!*DrvGetProductText())
        DrvSetProductName(DEFAULT_PRODUCT_NAME);

    const Scope scope(*this);
    CoreAttachShellDevice(DrvGetCurrentInstance(), this);
    Core().lineInterfaceType = options.lineInterfaceType;
    CoreReset();
    Post(
        Message::SET_TRACE_CALLBACK, +[](const TraceRecord& record) {
            if (Current().onTrace)
                Current().onTrace(record);
        });
    Post(
        Message::SET_STATUS_CALLBACK, +[](StatusRecord& record) { Current().TakeStatus(record); });
    Post(
        Message::SET_CAPTURE_CALLBACK, +[](ConstSamples points) {
            if (Current().onCapture)
                Current().onCapture(points);
        });
    if (options.controller) {
        Post(Message::SET_COUNTRY_TABLE, CtlBuiltInCountries());
        Post(Message::CONTROLLER_ON, profile.data());
        Post(Message::SET_DTE_FORMAT, RateBit(115200), FORMAT_8N1);
        Post(Message::CIRCUIT_CHANGE, Circuit::DTR, true);
        Post(Message::CIRCUIT_CHANGE, Circuit::RTS, true);
    }
}

CoreHost& CoreHost::Current()
{
    return *static_cast<CoreHost*>(Core().shellDevice);
}

void CoreHost::TakeStatus(const StatusRecord& record)
{
    statuses.push_back(record);
    if (record.Is(Status::CIRCUIT, Circuit::CTS))
        clearToSend = record.Get<bool>(2);
    if (record.Is(Status::CIRCUIT, Circuit::DCD))
        carrier = record.Get<bool>(2);
    Obey(record);
    if (onStatus)
        onStatus(record);
}

bool CoreHost::Post(CoreMessage& message)
{
    const Scope scope(*this);
    return CorePostMessage(message);
}

std::string CoreHost::Take()
{
    return std::exchange(received, {});
}

size_t CoreHost::QueuedForLine()
{
    const Scope scope(*this);
    return Unsent() + size_t(CtlDte().dteInput.Size());
}

void CoreHost::MoveBytes()
{
    if (clearToSend && Unsent() > 0) {
        const auto* next = reinterpret_cast<const uint8_t*>(toSend.data()) + sentCount;
        sentCount += CoreWriteFromDte({next, std::min(Unsent(), BYTES_PER_BLOCK)});
    }
    std::array<uint8_t, BYTES_PER_BLOCK> buffer;
    if (!reading)
        return;
    // From a pointer and a length: a pair of iterators of another type would build the bytes into a string of their
    // own first, allocated on the heap every block.
    if (const int read = CoreReadToDte(buffer); read > 0)
        received.append(reinterpret_cast<const char*>(buffer.data()), size_t(read));
}

void CoreHost::Process(Samples rx, Samples tx)
{
    const Scope scope(*this);
    CoreProcessSampleBlock(rx, tx);
    MoveBytes();
}

void CoreHost::Run(double seconds)
{
    for (; seconds > 0; seconds -= BLOCK_SECONDS) {
        std::array<Sample, BLOCK_SAMPLES> rx{}, tx{};
        Process(rx, tx);
    }
}

std::string CoreHost::Command(std::string_view line)
{
    constexpr double QUIET_SECONDS = 0.3;
    Send(line);
    Send("\r");
    for (size_t before = std::string::npos; std::exchange(before, received.size()) != received.size();)
        Run(QUIET_SECONDS);
    return Take();
}

int CoreHost::Seen(Status code) const
{
    return int(std::ranges::count(statuses, code, &StatusRecord::code));
}

const StatusRecord* CoreHost::Last(Status code) const
{
    const auto found = std::ranges::find(statuses.rbegin(), statuses.rend(), code, &StatusRecord::code);
    return found == statuses.rend() ? nullptr : &*found;
}

} // namespace sim
