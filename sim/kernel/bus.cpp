#include "sim/kernel/bus.h"

#include "base/types.h"
#include "sim/kernel/machine.h"

#include <sys/mman.h>

namespace sim {
namespace {

constexpr uint32_t PAGE = 0x1000;
constexpr uint32_t ALL_ONES = ~0u;
constexpr Duration ACCESS_TIME = 500ns;

constexpr uint32_t CONFIG_ADDRESS_PORT = 0xCF8, CONFIG_DATA_OFFSET = 4;
constexpr BitField CONFIG_ENABLE{31, 1}, CONFIG_BUS_AND_DEVICE{11, 13}, CONFIG_FUNCTION{8, 3};
constexpr uint32_t CONFIG_DWORD_MASK = 0xFC;

// A gap of at least a page keeps an overrun from landing in the neighbour.
uint32_t Take(uint32_t& next, size_t length)
{
    return std::exchange(next, next + uint32_t(length / PAGE + 2) * PAGE);
}

} // namespace

Bus::Bus()
{
    Place({RegisterRange::PORTS, 8, std::bind_front(&Bus::ReadConfigPort, this),
           std::bind_front(&Bus::WriteConfigPort, this), CONFIG_ADDRESS_PORT});
}

Bus::~Bus()
{
    for (const auto& [window, mapping] : mappings)
        munmap(const_cast<char*>(window), mapping.length);
}

const RegisterRange& Bus::Place(RegisterRange range, const Device* owner)
{
    constexpr uint32_t PORT_SPACING = 0x800;
    if (range.start == 0 && range.space == RegisterRange::PORTS)
        range.start = std::exchange(nextPort, nextPort + PORT_SPACING);
    else if (range.start == 0)
        range.start = Take(nextMemory, range.length);
    return ranges.emplace_back(std::move(range), owner).range;
}

// A port that nobody owns may be another device's on a real machine; unclaimed memory merely floats.
const Bus::Placed* Bus::Decode(RegisterRange::Space space, uint32_t address, int width) const
{
    for (const Placed& placed : ranges) {
        const RegisterRange& range = placed.range;
        if (range.space == space && address >= range.start && address - range.start + uint32_t(width) <= range.length)
            return !placed.owner || placed.owner->present ? &placed : nullptr;
    }
    if (space == RegisterRange::PORTS)
        BugCheck("an access to a foreign I/O port", address);
    return nullptr;
}

uint32_t Bus::Read(RegisterRange::Space space, uint32_t address, int width)
{
    const Placed* placed = Decode(space, address, width);
    if (!placed)
        return ALL_ONES;
    NoteInService(*placed, space, address, false);
    return placed->range.read(address - placed->range.start, width);
}

void Bus::Write(RegisterRange::Space space, uint32_t address, int width, uint32_t value)
{
    if (const Placed* placed = Decode(space, address, width)) {
        NoteInService(*placed, space, address, true);
        placed->range.write(address - placed->range.start, width, value);
    }
}

// The routine holds off its own processor, so any other access while it runs comes from another processor.
void Bus::NoteInService(const Placed& placed, RegisterRange::Space space, uint32_t address, bool write)
{
    if (!placed.owner || !placed.owner->interrupt || !placed.owner->interrupt->inService)
        return;
    InterruptLine& line = *placed.owner->interrupt;
    InterruptLine::Accesses& seen = line.accesses;
    write = write && !placed.owner->ClearedByWriting(placed.range, address - placed.range.start);
    const uint64_t now = ++accessCount;
    if (TheMachine().scheduler.Serving() == &line) {
        seen.first = seen.first == 0 ? now : seen.first;
        seen.last = now;
        if (write)
            seen.writtenByRoutine.insert({space, address});
    } else if (write) {
        seen.writtenElsewhere.push_back({{space, address}, now});
    }
}

PciDevice* Bus::SelectedFunction() const
{
    const auto found = pciFunctions.find({CONFIG_BUS_AND_DEVICE.Of(configAddress), CONFIG_FUNCTION.Of(configAddress)});
    const bool exists = CONFIG_ENABLE.Of(configAddress) && found != pciFunctions.end();
    return exists && found->second->present ? found->second : nullptr;
}

uint32_t Bus::ReadConfigPort(uint32_t offset, int width)
{
    if (offset < CONFIG_DATA_OFFSET) {
        Verify(width == 4, "the configuration address port takes dwords only");
        return configAddress;
    }
    PciDevice* function = SelectedFunction();
    return function ? function->ReadConfig(configAddress & CONFIG_DWORD_MASK) >> 8 * (offset % 4) : ALL_ONES;
}

void Bus::WriteConfigPort(uint32_t offset, int width, uint32_t value)
{
    if (offset < CONFIG_DATA_OFFSET) {
        Verify(width == 4, "the configuration address port takes dwords only");
        configAddress = value;
    } else if (PciDevice* function = SelectedFunction()) {
        const uint32_t dword = configAddress & CONFIG_DWORD_MASK;
        function->WriteConfig(dword,
                              BitField{int(8 * (offset % 4)), 8 * width}.With(function->config[dword / 4], value));
    }
}

void* Bus::Map(uint32_t address, size_t length)
{
    void* window = mmap(nullptr, length, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    Verify(window != MAP_FAILED, "a mapping of an impossible length");
    mappings[static_cast<char*>(window)] = {address, length};
    return window;
}

void* Bus::MapForBusDriver(const RegisterRange& range)
{
    ++busDriverMappings;
    return Map(range.start, range.length);
}

void Bus::Unmap(void* window, size_t length)
{
    const auto entry = mappings.extract(static_cast<char*>(window));
    Verify(entry && entry.mapped().length == length, "an unmapping that matches no mapping");
    munmap(window, length);
}

uint32_t Bus::AddressOf(const void* mapped, int width) const
{
    for (const auto& [window, mapping] : mappings) {
        const uintptr_t offset = uintptr_t(mapped) - uintptr_t(window);
        if (offset < mapping.length && offset + size_t(width) <= mapping.length)
            return mapping.address + uint32_t(offset);
    }
    BugCheck("a register access outside every mapping");
}

Bus::DmaBuffer Bus::AllocateDma(size_t length)
{
    auto* memory = static_cast<uint8_t*>(TheMachine().pool.Allocate(length, "common buffer"));
    return dmaBuffers.emplace_back(std::span(memory, length), Take(nextDma, length));
}

uint32_t Bus::DmaAddressOf(const void* memory) const
{
    for (const DmaBuffer& buffer : dmaBuffers)
        if (buffer.memory.data() == memory)
            return buffer.address;
    return 0;
}

void Bus::FreeDma(DmaBuffer buffer)
{
    const auto same = [&](const DmaBuffer& other) {
        return other.address == buffer.address && other.memory.size() == buffer.memory.size();
    };
    Verify(std::erase_if(dmaBuffers, same) == 1, "a common buffer was freed with the wrong address or length");
    TheMachine().pool.Free(buffer.memory.data(), "common buffer");
}

std::span<uint8_t> Bus::Memory(uint32_t address, size_t length)
{
    for (const DmaBuffer& buffer : dmaBuffers)
        if (address >= buffer.address && address - buffer.address + length <= buffer.memory.size())
            return buffer.memory.subspan(address - buffer.address, length);
    BugCheck("DMA outside every common buffer", address);
}

namespace {

Bus& Access()
{
    Machine& machine = TheMachine();
    machine.scheduler.Step(ACCESS_TIME);
    return machine.bus;
}

template <typename T>
T ReadPort(T* port)
{
    return T(Access().Read(RegisterRange::PORTS, uint32_t(uintptr_t(port)), sizeof(T)));
}

template <typename T>
void WritePort(T* port, T value)
{
    Access().Write(RegisterRange::PORTS, uint32_t(uintptr_t(port)), sizeof(T), value);
}

template <typename T>
T ReadRegister(T* mapped)
{
    Bus& bus = Access();
    return T(bus.Read(RegisterRange::MEMORY, bus.AddressOf(mapped, sizeof(T)), sizeof(T)));
}

template <typename T>
void WriteRegister(T* mapped, T value)
{
    Bus& bus = Access();
    bus.Write(RegisterRange::MEMORY, bus.AddressOf(mapped, sizeof(T)), sizeof(T), value);
}

constexpr DMA_OPERATIONS ADAPTER_OPERATIONS = {
    .PutDmaAdapter = [](DMA_ADAPTER* adapter) { Enter(DISPATCH_LEVEL).pool.Free(adapter, "DMA adapter"); },
    .AllocateCommonBuffer = [](DMA_ADAPTER*, ULONG length, PHYSICAL_ADDRESS* busAddress, BOOLEAN) -> void* {
        Machine& machine = Enter(PASSIVE_LEVEL);
        if (machine.pool.Exhausted())
            return nullptr;
        const Bus::DmaBuffer buffer = machine.bus.AllocateDma(length);
        busAddress->QuadPart = buffer.address;
        return buffer.memory.data();
    },
    .FreeCommonBuffer =
        [](DMA_ADAPTER*, ULONG length, PHYSICAL_ADDRESS busAddress, void* buffer, BOOLEAN) {
            Enter(PASSIVE_LEVEL).bus.FreeDma({{static_cast<uint8_t*>(buffer), length}, busAddress.LowPart});
        },
};

} // namespace
} // namespace sim

using namespace sim;

// clang-format off
UCHAR READ_PORT_UCHAR(UCHAR* port) { return ReadPort(port); }
USHORT READ_PORT_USHORT(USHORT* port) { return ReadPort(port); }
ULONG READ_PORT_ULONG(ULONG* port) { return ReadPort(port); }
void WRITE_PORT_UCHAR(UCHAR* port, UCHAR value) { WritePort(port, value); }
void WRITE_PORT_USHORT(USHORT* port, USHORT value) { WritePort(port, value); }
void WRITE_PORT_ULONG(ULONG* port, ULONG value) { WritePort(port, value); }
UCHAR READ_REGISTER_UCHAR(UCHAR* address) { return ReadRegister(address); }
USHORT READ_REGISTER_USHORT(USHORT* address) { return ReadRegister(address); }
ULONG READ_REGISTER_ULONG(ULONG* address) { return ReadRegister(address); }
void WRITE_REGISTER_UCHAR(UCHAR* address, UCHAR value) { WriteRegister(address, value); }
void WRITE_REGISTER_USHORT(USHORT* address, USHORT value) { WriteRegister(address, value); }
void WRITE_REGISTER_ULONG(ULONG* address, ULONG value) { WriteRegister(address, value); }
// clang-format on

void* MmMapIoSpace(PHYSICAL_ADDRESS address, SIZE_T length, MEMORY_CACHING_TYPE)
{
    Machine& machine = Enter(DISPATCH_LEVEL);
    return machine.pool.Exhausted() ? nullptr : machine.bus.Map(address.LowPart, length);
}

void MmUnmapIoSpace(void* window, SIZE_T length)
{
    Enter(DISPATCH_LEVEL).bus.Unmap(window, length);
}

PHYSICAL_ADDRESS MmGetPhysicalAddress(void* memory)
{
    return {.QuadPart = Enter(DISPATCH_LEVEL).bus.DmaAddressOf(memory)};
}

DMA_ADAPTER* IoGetDmaAdapter(DEVICE_OBJECT*, DEVICE_DESCRIPTION*, ULONG* mapRegisters)
{
    Pool& pool = Enter(PASSIVE_LEVEL).pool;
    *mapRegisters = 2;
    if (pool.Exhausted())
        return nullptr;
    return new (pool.Allocate(sizeof(DMA_ADAPTER), "DMA adapter")) DMA_ADAPTER{&ADAPTER_OPERATIONS};
}
