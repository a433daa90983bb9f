#include "sim/devices/vandry.h"

#include "sim/devices/codecs/codec.h"
#include "sim/kernel/machine.h"

namespace sim {
namespace {

enum : uint32_t {
    DMA_CONTROL = 0x00,
    INTERRUPT_STATUS = 0x04,
    RX_START = 0x08,
    RX_END = 0x0C,
    RX_MARK = 0x10,
    POSITION = 0x14,
    TX_START = 0x18,
    TX_END = 0x1C,
    TX_MARK = 0x20,
    EVENT_CONTROL = 0x28,
    FIRST_BYTE_REGISTER = 0x31,
    HOOK = 0x35,
    LOOP_CURRENT = 0x3C,
    WAKE = 0x48,
    PORT_COUNT = 0x50,
};

constexpr uint32_t DMA_RUN = 0xC0100, TX_BLOCK = Bit(1), RX_BLOCK = Bit(2), SLOT_BYTES = 4;
constexpr uint32_t HOOK_CLOSED = Bit(0), CALLER_ID_PATH = Bit(3), RING = Bit(2) | Bit(5), WAKE_ARMED = Bit(7);
constexpr int CHIP_KIND = 168, MA_PER_STEP = 3;

} // namespace

Vandry::Vandry(Jack& socket)
    : PciDevice(0x11C1, 0x0600), jack(socket), registers("Vandry", {}),
      converter(socket, std::bind_front(&Vandry::Step, this))
{
    for (uint32_t offset = DMA_CONTROL; offset <= EVENT_CONTROL; offset += 4)
        registers.Add(offset, 4);
    for (uint32_t offset = FIRST_BYTE_REGISTER; offset < PORT_COUNT; ++offset)
        registers.Add(offset, 1);
    AddBar(0, {RegisterRange::PORTS, PORT_COUNT, std::bind_front(&Vandry::Read, this),
               std::bind_front(&Vandry::Write, this)});
    AddInterrupt();
}

bool Vandry::DmaRunning()
{
    return (registers[DMA_CONTROL] & DMA_RUN) == DMA_RUN;
}

uint32_t Vandry::Read(uint32_t offset, int width)
{
    const uint32_t stored = registers.At(offset, width);
    switch (offset) {
    case HOOK: return (stored & ~RING) | (jack.Ringing() ? RING : 0);
    case LOOP_CURRENT: return uint32_t(jack.LoopCurrentMa() / MA_PER_STEP);
    default: return stored;
    }
}

void Vandry::Write(uint32_t offset, int width, uint32_t value)
{
    uint32_t& stored = registers.At(offset, width);
    stored = offset == INTERRUPT_STATUS ? stored & ~value : value;
    if (offset == RX_START)
        registers[POSITION] = 0;
    else if (offset == HOOK)
        jack.SetOffHook(value & HOOK_CLOSED);
    UpdateInterrupt();
}

void Vandry::Step(Samples rx, Samples tx)
{
    // Taken out, the chip loses its power and lets the line go.
    if (!present) {
        jack.SetOffHook(false);
        return UpdateInterrupt();
    }
    if (!powered && registers[WAKE] & WAKE_ARMED && jack.Ringing())
        signalWake();
    if (!powered || !DmaRunning())
        return UpdateInterrupt();

    Bus& bus = TheMachine().bus;
    const uint32_t length = registers[RX_END] + SLOT_BYTES - registers[RX_START];
    Verify(length == registers[TX_END] + SLOT_BYTES - registers[TX_START], "the Vandry's rings differ in length");
    const uint32_t ahead = Converter::Prefetch(CHIP_KIND) * SLOT_BYTES;
    uint32_t& position = registers[POSITION];
    GateByHook(jack, registers[HOOK] & CALLER_ID_PATH, rx, {});
    for (size_t i = 0; i < rx.size(); ++i) {
        bus.Store(registers[RX_START] + position, uint32_t{uint16_t(rx[i])});
        tx[i] = Sample(bus.Load<uint32_t>(registers[TX_START] + (position + ahead) % length));
        position = (position + SLOT_BYTES) % length;
        if (registers[RX_START] + position == registers[RX_MARK])
            registers[INTERRUPT_STATUS] |= RX_BLOCK;
        if (registers[TX_START] + position == registers[TX_MARK])
            registers[INTERRUPT_STATUS] |= TX_BLOCK;
    }
    GateByHook(jack, false, {}, tx);
    UpdateInterrupt();
}

void Vandry::UpdateInterrupt()
{
    interrupt->asserted = present && powered && registers[INTERRUPT_STATUS] != 0;
}

// The return of power resets the chip.
void Vandry::OnPower(DEVICE_POWER_STATE state)
{
    if (const bool before = std::exchange(powered, state == PowerDeviceD0); powered && !before)
        registers.Clear();
    if (!powered)
        jack.SetOffHook(false);
    UpdateInterrupt();
}

} // namespace sim
