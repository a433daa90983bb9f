#include "sim/devices/corvane.h"

namespace sim {
namespace {

enum : uint32_t {
    TX_ADDRESS = 0x10,
    TX_RING_LENGTH = 0x20,
    TX_POSITION = 0x2C,
    RX_ADDRESS = 0x30,
    RX_RING_LENGTH = 0x40,
    RX_POSITION = 0x4C,
    SAMPLES_PER_INTERRUPT = 0x50,
    DMA_CONTROL = 0x64,
    INTERRUPT_STATUS = 0x68,
    CLOCK = 0x6C,
    HOOK = 0x88,
    RING_DETECTOR = 0xA0,
    POWER = 0xE4,
};

constexpr uint16_t DMA_RUN = 2, CLOCK_LOCKED = Bit(8), HOOK_CLOSED = Bit(4), NO_RING = Bit(1);
constexpr uint16_t POWER_ON = 0x1F, POWER_WAKE_ARMED = 1;
constexpr uint32_t WINDOW_BYTES = 0x1000;
constexpr int CHIP_KIND = 145;

using Role = LineSideModel::Role;
const std::map<uint32_t, Role> LINE_SIDE_REGISTERS = {
    {0x74, Role::GAUGE},  {0x78, Role::TRIM},          {0x7C, Role::RESULT},       {0x80, Role::ACCESS},
    {0x84, Role::STATUS}, {0xAC, Role::PULSE_CONTROL}, {0xB0, Role::PULSE_TIMING},
};

} // namespace

Corvane::Corvane(Jack& jack)
    : PciDevice(0x11C1, 0x0630), lineSide(jack), converter(jack, std::bind_front(&Corvane::Step, this))
{
    AddBar(0, {RegisterRange::MEMORY, WINDOW_BYTES, std::bind_front(&Corvane::Read, this),
               std::bind_front(&Corvane::Write, this)});
    AddInterrupt();
}

uint16_t& Corvane::Register(uint32_t offset, int width)
{
    if (width != 2 || offset % 4 != 0 || offset < TX_ADDRESS || offset / 4 >= registers.size())
        BugCheck("the Corvane has no such register", offset);
    return registers[offset / 4];
}

uint32_t Corvane::Read(uint32_t offset, int width)
{
    const uint16_t stored = Register(offset, width);
    if (const auto role = LINE_SIDE_REGISTERS.find(offset); role != LINE_SIDE_REGISTERS.end())
        return lineSide.Read(role->second);
    switch (offset) {
    case TX_POSITION:
    case RX_POSITION: return dma.position;
    case INTERRUPT_STATUS: return blockDone;
    case CLOCK: return stored | (Register(POWER) == POWER_ON ? CLOCK_LOCKED : 0);
    case RING_DETECTOR: return (stored & ~NO_RING) | (lineSide.jack.Ringing() ? 0 : NO_RING);
    default: return stored;
    }
}

void Corvane::Write(uint32_t offset, int width, uint32_t value)
{
    Register(offset, width) = uint16_t(value);
    if (const auto role = LINE_SIDE_REGISTERS.find(offset); role != LINE_SIDE_REGISTERS.end())
        lineSide.Write(role->second, uint16_t(value));
    else if (offset == HOOK)
        lineSide.SetHook(value & HOOK_CLOSED);
    else if (offset == DMA_CONTROL && value == DMA_RUN)
        StartDma();
    else if (offset == INTERRUPT_STATUS)
        blockDone = false;
    else if (offset == POWER && value != POWER_ON)
        lineSide.Sleep();
    dma.period = Register(SAMPLES_PER_INTERRUPT);
    UpdateInterrupt();
}

void Corvane::StartDma()
{
    const auto address = [&](uint32_t low) { return uint32_t{Register(low + 4)} << 16 | Register(low); };
    Verify(Register(RX_RING_LENGTH) == Register(TX_RING_LENGTH), "the Corvane's rings differ in length");
    dma = {address(RX_ADDRESS), address(TX_ADDRESS), Register(RX_RING_LENGTH) * 8u, Converter::Prefetch(CHIP_KIND)};
    blockDone = false;
}

void Corvane::Step(Samples rx, Samples tx)
{
    if (!present)
        return OnPower(PowerDeviceD0);
    if (Register(POWER) == POWER_WAKE_ARMED && lineSide.jack.Ringing())
        signalWake();
    if (Register(POWER) != POWER_ON || Register(DMA_CONTROL) != DMA_RUN || dma.period == 0)
        return;
    lineSide.Gate(rx, {});
    blockDone |= dma.Move(rx, tx);
    lineSide.Gate({}, tx);
    UpdateInterrupt();
}

void Corvane::UpdateInterrupt()
{
    interrupt->asserted = blockDone && dma.period != 0;
}

// The return of power resets the chip.
void Corvane::OnPower(DEVICE_POWER_STATE state)
{
    if (state != PowerDeviceD0)
        return;
    registers = {};
    dma = {};
    lineSide.Sleep();
    lineSide.SetHook(false);
    UpdateInterrupt();
}

} // namespace sim
