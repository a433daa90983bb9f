#include "sim/devices/halvet.h"

namespace sim {
namespace {

enum : uint32_t {
    CODEC_INDEX = 0x00,
    CODEC_DATA = 0x02,
    TX_ADDRESS = 0x20,
    TX_MODE = 0x24,
    TX_BLOCK_LENGTH = 0x26,
    RX_ADDRESS = 0x28,
    RX_MODE = 0x2C,
    RX_BLOCK_LENGTH = 0x2E,
    DMA_CONTROL = 0x30,
    DMA_STATUS = 0x32,
    POWER = 0x35,
    INTERRUPT_ACKNOWLEDGE = 0x3C,
    INTERRUPT_CONTROL = 0x3E,
    PORT_COUNT = 0x40,
};

/// From POWER on, every byte can also be reached alone.
const std::map<uint32_t, int> WIDTHS = {
    {CODEC_INDEX, 2},
    {CODEC_DATA, 2},
    {TX_ADDRESS, 4},
    {TX_MODE, 1},
    {TX_BLOCK_LENGTH, 2},
    {RX_ADDRESS, 4},
    {RX_MODE, 1},
    {RX_BLOCK_LENGTH, 2},
    {DMA_CONTROL, 2},
    {DMA_STATUS, 2},
    {INTERRUPT_ACKNOWLEDGE, 2},
    {INTERRUPT_CONTROL, 2},
};

enum : uint32_t { HOOK = 7, BARRIER = 10, RING_STATUS = 0x1E, CODEC_REGISTERS = 32, STANDBY = 164 };

constexpr uint16_t DMA_RUN = 0x0660, BLOCK_DONE = Bit(4), HOOK_CLOSED = Bit(4), BARRIER_POWER = Bit(5), RING = Bit(2);
constexpr uint16_t END_OF_ACKNOWLEDGE = 0xFFFF;
constexpr uint8_t POWER_ON = 0x77, POWER_WAKE_ARMED = 1, PAGE_RING_MODE = 15;
constexpr uint32_t PAGE_BYTES = 4096;
constexpr int CHIP_KIND = 145;

using Role = LineSideModel::Role;
const std::map<uint32_t, Role> LINE_SIDE_REGISTERS = {
    {2, Role::GAUGE},  {3, Role::TRIM},           {4, Role::RESULT},        {5, Role::ACCESS},
    {6, Role::STATUS}, {16, Role::PULSE_CONTROL}, {17, Role::PULSE_TIMING},
};

void VerifyPort(uint32_t offset, int width)
{
    const auto known = WIDTHS.find(offset);
    if (!(offset >= POWER && width == 1) && (known == WIDTHS.end() || known->second != width))
        BugCheck("the Halvet has no such port", offset);
}

} // namespace

Halvet::Halvet(Jack& jack)
    : PciDevice(0x11C1, 0x0620), lineSide(jack), converter(jack, std::bind_front(&Halvet::Step, this))
{
    AddBar(0, {RegisterRange::PORTS, PORT_COUNT, std::bind_front(&Halvet::Read, this),
               std::bind_front(&Halvet::Write, this)});
    AddInterrupt();
}

uint16_t Halvet::ReadCodec()
{
    const uint32_t index = ports[CODEC_INDEX];
    if (const auto role = LINE_SIDE_REGISTERS.find(index); role != LINE_SIDE_REGISTERS.end())
        return lineSide.Read(role->second);
    return index != RING_STATUS ? codec[index] : lineSide.jack.Ringing() ? RING : 0;
}

void Halvet::WriteCodec(uint16_t value)
{
    const uint32_t index = ports[CODEC_INDEX];
    codec[index] = value;
    if (const auto role = LINE_SIDE_REGISTERS.find(index); role != LINE_SIDE_REGISTERS.end())
        lineSide.Write(role->second, value);
    else if (index == HOOK)
        lineSide.SetHook(value & HOOK_CLOSED);
    else if (index == BARRIER && !(value & BARRIER_POWER))
        lineSide.Sleep();
}

uint32_t Halvet::Read(uint32_t offset, int width)
{
    VerifyPort(offset, width);
    switch (offset) {
    case CODEC_DATA: return ReadCodec();
    case RX_ADDRESS: return ports[RX_ADDRESS] + dma.position;
    case DMA_STATUS: return 0;
    case INTERRUPT_CONTROL: return causes;
    default: return ports[offset];
    }
}

void Halvet::Write(uint32_t offset, int width, uint32_t value)
{
    VerifyPort(offset, width);
    const uint32_t previous = std::exchange(ports[offset], value);
    if (offset == CODEC_INDEX && value >= CODEC_REGISTERS && value != STANDBY) {
        BugCheck("the Halvet has no such codec register", value);
    } else if (offset == CODEC_DATA) {
        WriteCodec(uint16_t(value));
    } else if (offset == DMA_CONTROL && (value & DMA_RUN) == DMA_RUN && (previous & DMA_RUN) != DMA_RUN) {
        Verify(ports[RX_MODE] == PAGE_RING_MODE && ports[TX_MODE] == PAGE_RING_MODE,
               "an unknown DMA mode of the Halvet");
        dma = {ports[RX_ADDRESS],
               ports[TX_ADDRESS],
               PAGE_BYTES,
               Converter::Prefetch(CHIP_KIND),
               0,
               int(ports[RX_BLOCK_LENGTH]) + 1};
    } else if (offset == INTERRUPT_ACKNOWLEDGE && value != END_OF_ACKNOWLEDGE) {
        causes &= uint16_t(~value);
    } else if (offset == POWER && value != POWER_ON) {
        lineSide.Sleep();
    }
    UpdateInterrupt();
}

void Halvet::Step(Samples rx, Samples tx)
{
    if (!present)
        return OnPower(PowerDeviceD0);
    if (ports[POWER] == POWER_WAKE_ARMED && lineSide.jack.Ringing())
        signalWake();
    if (ports[POWER] != POWER_ON || (ports[DMA_CONTROL] & DMA_RUN) != DMA_RUN)
        return;
    lineSide.Gate(rx, {});
    if (dma.Move(rx, tx))
        causes |= BLOCK_DONE;
    lineSide.Gate({}, tx);
    UpdateInterrupt();
}

void Halvet::UpdateInterrupt()
{
    interrupt->asserted = causes & ports[INTERRUPT_CONTROL];
}

// The return of power resets the chip.
void Halvet::OnPower(DEVICE_POWER_STATE state)
{
    if (state != PowerDeviceD0)
        return;
    ports = {};
    codec.clear();
    lineSide.Sleep();
    lineSide.SetHook(false);
    UpdateInterrupt();
}

} // namespace sim
