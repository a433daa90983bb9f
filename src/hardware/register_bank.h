// Device registers by name and width, whether they lie in I/O, memory or configuration space or in a codec.
#pragma once

#include "hardware/back_end.h"
#include "hardware/pci.h"

template <typename Width>
struct RegisterOffset {
    uint32_t offset;
};
using Register8 = RegisterOffset<uint8_t>;
using Register16 = RegisterOffset<uint16_t>;
using Register32 = RegisterOffset<uint32_t>;

constexpr Register32 PCI_IDENTITY{0x00};
constexpr Register32 PCI_COMMAND_STATUS{0x04};
constexpr Register8 PCI_REVISION{0x08};

/// What a device that has gone answers.
constexpr uint32_t DEVICE_GONE = UINT32_MAX;

/// The read-modify-write operations of anything that has Read and Write.
template <typename Register>
struct BitAccess {
    void Update(uint32_t clear, uint32_t set) const { Self().Write((Self().Read() & ~clear) | set); }
    void Set(uint32_t bits) const { Update(0, bits); }
    void Clear(uint32_t bits) const { Update(bits, 0); }
    void Assign(uint32_t bits, bool set) const { Update(bits, set ? bits : 0); }
    bool Has(uint32_t bits) const { return (Self().Read() & bits) != 0; }
    bool HasAll(uint32_t bits) const { return (Self().Read() & bits) == bits; }

private:
    const Register& Self() const { return static_cast<const Register&>(*this); }
};

enum class AddressSpace { PORTS, MEMORY, CONFIGURATION };

template <typename Width>
struct DeviceRegister : BitAccess<DeviceRegister<Width>> {
    AddressSpace space;
    uintptr_t base;
    uint32_t offset;

    Width Read() const
    {
        if (space == AddressSpace::CONFIGURATION)
            return PciReadConfigField(base, offset);
        if constexpr (sizeof(Width) == 1)
            return space == AddressSpace::PORTS ? PortIn8(base + offset) : Window().Read8(offset);
        else if constexpr (sizeof(Width) == 2)
            return space == AddressSpace::PORTS ? PortIn16(base + offset) : Window().Read16(offset);
        else
            return space == AddressSpace::PORTS ? PortIn32(base + offset) : Window().Read32(offset);
    }

    void Write(uint32_t value) const
    {
        if constexpr (sizeof(Width) == 1)
            WriteBy(PortOut8, &RegisterWindow::Write8, PciWriteConfigByte, value);
        else if constexpr (sizeof(Width) == 2)
            WriteBy(PortOut16, &RegisterWindow::Write16, PciWriteConfigWord, value);
        else
            WriteBy(PortOut32, &RegisterWindow::Write32, PciWriteConfigDword, value);
    }

private:
    RegisterWindow Window() const { return {reinterpret_cast<uint8_t*>(base)}; }

    void WriteBy(auto port, auto memory, auto configuration, Width value) const
    {
        switch (space) {
        case AddressSpace::PORTS: return port(base + offset, value);
        case AddressSpace::MEMORY: return (Window().*memory)(offset, value);
        case AddressSpace::CONFIGURATION: return configuration(base, offset, value);
        }
    }
};

struct RegisterBank {
    AddressSpace space;
    uintptr_t base;

    template <typename Width>
    DeviceRegister<Width> operator[](RegisterOffset<Width> name) const
    {
        return {{}, space, base, name.offset};
    }

    /// The registers of a unit inside the device.
    RegisterBank Unit(uint32_t offset) const { return {space, base + offset}; }
};

inline RegisterBank PortBank(uint32_t base)
{
    return {AddressSpace::PORTS, base};
}

inline RegisterBank MemoryBank(const RegisterWindow& window)
{
    return {AddressSpace::MEMORY, reinterpret_cast<uintptr_t>(window.base)};
}

inline RegisterBank ConfigBank(uint32_t address)
{
    return {AddressSpace::CONFIGURATION, address};
}

/// A register behind HwOps::readCodecRegister and writeCodecRegister.
struct CodecRegister : BitAccess<CodecRegister> {
    CodecRegister(HwContext& context, uint32_t registerNumber) : hw(context), number(registerNumber) {}

    uint16_t Read() const { return hw.ops.readCodecRegister(hw, number); }
    void Write(uint32_t value) const { hw.ops.writeCodecRegister(hw, number, value); }

    HwContext& hw;
    uint32_t number;
};

/// A step of a set-up sequence: a codec register's value, and the pause that follows.
struct RegisterStep {
    uint16_t number, value;
    uint8_t pauseMs = 0;
};

inline void HwRunSequence(HwContext& hw, std::span<const RegisterStep> sequence)
{
    for (const RegisterStep& step : sequence) {
        hw.ops.writeCodecRegister(hw, step.number, step.value);
        if (step.pauseMs != 0)
            HwDelayMs(hw, step.pauseMs);
    }
}

inline void HwRunSequence(HwContext& hw, std::initializer_list<RegisterStep> sequence)
{
    HwRunSequence(hw, std::span(sequence));
}

/// Spins with interrupts enabled until `done()`; false when more than `limitMs` passed first. Any level.
template <typename Condition>
bool HwAwait(HwContext& hw, uint32_t limitMs, Condition done)
{
    if (done())
        return true;
    const HwBusyScope busy(hw);
    const InterruptsEnabled enabled;
    return PollUntil(limitMs, done);
}

/// On USB and HD Audio, queues `Operation` with its argument, if it has one, and answers true.
template <auto Operation, typename... Argument>
bool HwQueued(HwContext& hw, Argument... argument)
{
    if (hw.codecType != CodecType::USB && hw.codecType != CodecType::HD_AUDIO)
        return false;
    const PassiveRoutine later = [](HwContext& context, [[maybe_unused]] Word word) {
        Operation(context, static_cast<Argument>(word)...);
    };
    DrvQueuePassiveWork(hw, later, ToWord(argument)...);
    return true;
}

/// HwQueued above passive level, where a bus driver cannot be waited for.
template <auto Operation, typename... Argument>
bool HwDeferred(HwContext& hw, Argument... argument)
{
    return !AtPassiveLevel() && HwQueued<Operation>(hw, argument...);
}

/// Also at passive level if the operation would overtake queued work: a seizure must not follow its own release.
template <auto Operation, typename... Argument>
bool HwDeferredInTurn(HwContext& hw, Argument... argument)
{
    return (!AtPassiveLevel() || DrvPassiveWorkAhead(hw)) && HwQueued<Operation>(hw, argument...);
}
