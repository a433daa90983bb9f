// The address spaces between the processor and the devices: I/O ports, mapped registers, PCI configuration, and the
// memory that bus masters reach.
#pragma once

#include "sim/kernel/device.h"

#include <span>

namespace sim {

class Bus {
public:
    Bus();
    ~Bus();

    /// Gives the range an address unless it has one. It reads as all ones while its owner, if any, is not present.
    const RegisterRange& Place(RegisterRange range, const Device* owner = nullptr);
    uint32_t Read(RegisterRange::Space space, uint32_t address, int width);
    void Write(RegisterRange::Space space, uint32_t address, int width, uint32_t value);

    /// A pointer that serves only the register routines: any other use of it faults.
    void* Map(uint32_t address, size_t length);
    /// The same for the life of the machine, and not counted against the driver.
    void* MapForBusDriver(const RegisterRange& range);
    void Unmap(void* window, size_t length);
    uint32_t AddressOf(const void* mapped, int width) const;

    struct DmaBuffer {
        std::span<uint8_t> memory;
        uint32_t address;
    };
    DmaBuffer AllocateDma(size_t length);
    void FreeDma(DmaBuffer buffer);
    /// Of a buffer's first byte; 0 for any other pointer, which no bus master can reach.
    uint32_t DmaAddressOf(const void* memory) const;
    /// What a bus master sees. Stops the machine unless all of it lies in one allocated buffer.
    std::span<uint8_t> Memory(uint32_t address, size_t length);

    template <typename T>
    T Load(uint32_t address)
    {
        T value;
        std::memcpy(&value, Memory(address, sizeof value).data(), sizeof value);
        return value;
    }

    template <typename T>
    void Store(uint32_t address, T value)
    {
        std::memcpy(Memory(address, sizeof value).data(), &value, sizeof value);
    }

    size_t MappingCount() const { return mappings.size() - busDriverMappings; }

    /// The host bridge's slot is empty.
    std::map<PciAddress, PciDevice*> pciFunctions;

private:
    struct Placed {
        RegisterRange range;
        const Device* owner;
    };
    struct Mapping {
        uint32_t address;
        size_t length;
    };

    const Placed* Decode(RegisterRange::Space space, uint32_t address, int width) const;
    PciDevice* SelectedFunction() const;
    void NoteInService(const Placed& placed, RegisterRange::Space space, uint32_t address, bool write);
    uint32_t ReadConfigPort(uint32_t offset, int width);
    void WriteConfigPort(uint32_t offset, int width, uint32_t value);

    std::deque<Placed> ranges;
    uint32_t nextPort = 0x1000, nextMemory = 0xD000'0000, nextDma = 0x0100'0000;
    std::map<const char*, Mapping> mappings;
    size_t busDriverMappings = 0;
    std::vector<DmaBuffer> dmaBuffers;
    uint32_t configAddress = 0;
    uint64_t accessCount = 0;
};

} // namespace sim
