#include "sim/devices/tolmere.h"

#include "sim/devices/codecs/codec.h"
#include "sim/kernel/machine.h"
#include "sim/line/exchange.h"

namespace sim {
namespace {

// Ports.
enum : uint32_t {
    INDEX_A = 0x00,
    DATA = 0x01,
    INDEX_B = 0x02,
    TX_ADDRESS = 0x10,
    TX_MODE = 0x14,
    TX_BLOCK_LENGTH = 0x16,
    RX_ADDRESS = 0x18,
    RX_MODE = 0x1C,
    RX_BLOCK_LENGTH = 0x1E,
    DMA_CONTROL = 0x30,
    DMA_STATUS = 0x32,
    DMA_POWER = 0x37,
    ACKNOWLEDGE = 0x3C,
    DMA_INTERRUPTS = 0x3E,
};

const std::vector<RegisterFile::Entry> PORTS = {
    {INDEX_A, 1},         {DATA, 1},       {INDEX_B, 1},     {TX_ADDRESS, 4},     {TX_MODE, 1},
    {TX_BLOCK_LENGTH, 2}, {RX_ADDRESS, 4}, {RX_MODE, 1},     {DMA_POWER, 1},      {RX_BLOCK_LENGTH, 2},
    {DMA_CONTROL, 2},     {DMA_STATUS, 2}, {ACKNOWLEDGE, 2}, {DMA_INTERRUPTS, 2},
};

// Indexed registers.
enum : uint8_t {
    HOOK = 0x19,
    RESULT = 0x31,
    WORD_LOW = 0x32,
    WORD_HIGH = 0x33,
    ADDRESS_LOW = 0x34,
    ADDRESS_HIGH = 0x35,
    SUB_COMMAND = 0x36,
    COMMAND = 0x37,
    WAKE = 0xA4,
    PROBE = 0xBB,
    DMA_SETUP = 0xCF,
    INTERRUPTS = 0xD7,
    DSP_STATUS = 0xD8,
};

// Commands to the DSP.
enum : uint8_t { WRITE_WORD = 1, READ_WORD = 4, EXECUTE = 6, VERSION = 16, SERIAL = 20, LINE_REQUEST = 25 };
constexpr uint8_t OTHER_COMMANDS[] = {19, 39, 44, 45, 46};

constexpr uint32_t DMA_RUN = 0x0116, BLOCK_DONE = Bit(3), CHIP_EVENT = Bit(0), RING_BYTES = 2048, RING_MODE = 7;
constexpr uint8_t SETUP_RUN = 0xC0, HOOK_CLOSED = Bit(4), WAKE_ARMED = Bit(1), LINE_EVENT = Bit(1);
constexpr uint8_t RESULT_READY = Bit(3), COMMAND_DONE = Bit(4), PROBE_SI3034 = Bit(5);

int ChipKind(const Tolmere::Board& board)
{
    using enum Tolmere::LineSide;
    return board.lineSide == GRENMOOR ? 136 : board.lineSide == SI3034 ? 160 : 131;
}

} // namespace

Tolmere::Tolmere(Jack& socket, Board description)
    : PciDevice(0x11C1, description.device, description.revision), board(description), jack(socket),
      ports("Tolmere", PORTS), converter(socket, std::bind_front(&Tolmere::Step, this))
{
    const auto unused = [](uint32_t offset, auto...) -> uint32_t { BugCheck("the Tolmere's first range", offset); };
    AddBar(0, {RegisterRange::PORTS, 8, unused, unused});
    AddBar(1,
           {RegisterRange::PORTS, 0x40, std::bind_front(&Tolmere::Read, this), std::bind_front(&Tolmere::Write, this)});
    AddInterrupt();
}

bool Tolmere::DmaRunning()
{
    return (ports[DMA_CONTROL] & DMA_RUN) == DMA_RUN && (chip[DMA_SETUP] & SETUP_RUN) == SETUP_RUN &&
           dsp[board.revision == 2 ? 0x2802 : 0x0162] == 1;
}

uint32_t Tolmere::Read(uint32_t offset, int width)
{
    const uint32_t stored = ports.At(offset, width);
    switch (offset) {
    case DATA: return ReadIndexed();
    case RX_ADDRESS: return stored + dma.position;
    case DMA_INTERRUPTS: return dmaCauses | (ChipCauses() ? CHIP_EVENT : 0);
    default: return stored;
    }
}

void Tolmere::Write(uint32_t offset, int width, uint32_t value)
{
    ports.At(offset, width) = value;
    if (offset == INDEX_A || offset == INDEX_B) {
        indexPort = offset;
        index = uint8_t(value);
        indexProcessor = TheMachine().scheduler.ProcessorNumber();
    } else if (offset == DATA) {
        WriteIndexed(uint8_t(value));
    } else if (offset == ACKNOWLEDGE) {
        dmaCauses &= ~value;
    } else if (offset == TX_ADDRESS) {
        Verify(ports[RX_MODE] == RING_MODE && ports[TX_MODE] == RING_MODE, "an unknown DMA mode of the Tolmere");
        dma = {ports[RX_ADDRESS],
               value,
               RING_BYTES,
               Converter::Prefetch(ChipKind(board)),
               0,
               int(ports[RX_BLOCK_LENGTH]) + 1};
    }
    UpdateInterrupt();
}

uint8_t Tolmere::ChipCauses() const
{
    return lineEvent ? LINE_EVENT & ~chip[INTERRUPTS] : 0;
}

// On one processor an interrupt routine may come between index and data, for it puts the index back.
void Tolmere::VerifyIndexOwner() const
{
    if (TheMachine().scheduler.ProcessorNumber() != indexProcessor)
        BugCheck("the Tolmere's data port was used by one processor while another had written the index", index);
}

uint8_t Tolmere::ReadIndexed()
{
    VerifyIndexOwner();
    const bool behindPortA = index < 0x80 || (index >= 0xA0 && index < 0xD0);
    if (indexPort != (behindPortA ? INDEX_A : INDEX_B))
        BugCheck("a register of the Tolmere was read through the wrong index port", index);
    switch (index) {
    case PROBE: return uint8_t((chip[PROBE] & ~PROBE_SI3034) | (board.lineSide == LineSide::SI3034 ? PROBE_SI3034 : 0));
    case INTERRUPTS: return ChipCauses();
    default: return chip[index];
    }
}

void Tolmere::WriteIndexed(uint8_t value)
{
    VerifyIndexOwner();
    if (indexPort != INDEX_A)
        BugCheck("a register of the Tolmere was written through the wrong index port", index);
    chip[index] = index == DSP_STATUS ? chip[index] & ~value : value;
    if (index == DSP_STATUS && value & LINE_EVENT)
        lineEvent = false;
    else if (index == COMMAND && !stuckBusy)
        Execute(value);
    else if (index == HOOK && board.lineSide != LineSide::SI3034)
        hook = value & HOOK_CLOSED;
    UpdateLoop();
}

uint16_t Tolmere::ReadDsp(uint16_t address)
{
    constexpr uint16_t RINGING = 32;
    if (address == (board.revision == 2 ? 58 : 14))
        return jack.Ringing() ? RINGING : 0;
    return address == deadWord ? 0 : dsp[address];
}

void Tolmere::Execute(uint8_t command)
{
    constexpr uint8_t PROBE_LINE_SIDE = 0x26, ANSWERED = 2, HIGH_ANSWER = Bit(7);
    const auto address = uint16_t(chip[ADDRESS_HIGH] << 8 | chip[ADDRESS_LOW]);
    const auto answer = [&](uint32_t result) {
        std::memcpy(&chip[RESULT], &result, sizeof result);
        chip[DSP_STATUS] |= RESULT_READY;
    };
    if (command == WRITE_WORD) {
        dspWrites.emplace_back(address, dsp[address] = uint16_t(chip[WORD_HIGH] << 8 | chip[WORD_LOW]));
    } else if (command == READ_WORD) {
        answer(uint32_t{ReadDsp(address)} << 16);
    } else if (command == VERSION || command == SERIAL) {
        answer(command == VERSION ? board.dspVersion : 0);
    } else if (command == EXECUTE && chip[SUB_COMMAND] == PROBE_LINE_SIDE) {
        chip[ADDRESS_HIGH] = ANSWERED;
        chip[ADDRESS_LOW] = board.lineSide == LineSide::GRENMOOR ? HIGH_ANSWER : 0;
    } else if (command == LINE_REQUEST) {
        Request(chip[SUB_COMMAND], chip[ADDRESS_HIGH]);
    } else if (std::ranges::count(OTHER_COMMANDS, command) == 0) {
        BugCheck("a command that the Tolmere's DSP does not know", command);
    }
    chip[DSP_STATUS] |= COMMAND_DONE;
}

void Tolmere::Request(uint8_t a, uint8_t b)
{
    enum : uint8_t { SI3034 = 217, ACCESS = 42, SEIZE = 49, RELEASE = 61 };
    constexpr uint16_t SI3034_WORD = 0x1FD0, SI3034_READ = 0x2000;
    constexpr size_t LOOP_CURRENT = 12;
    constexpr Duration PULSE_UNIT = 900us;

    if (board.revision == 2 ? a == 0xE8 && b == 10 : a == (board.revision == 3) && b == 6) {
        const uint16_t times = board.revision == 2 ? 0x19 : 5;
        const int count = chip[ADDRESS_LOW];
        dial.Send(count == 0 ? 10 : count, dsp[times] * PULSE_UNIT, dsp[times + 1] * PULSE_UNIT);
    } else if (a == SI3034 && b == ACCESS) {
        uint16_t& word = dsp[SI3034_WORD];
        uint8_t& target = si3034[(word >> 8) % si3034.size()];
        si3034[LOOP_CURRENT] = jack.OffHook() ? 5 : 0;
        if (word & SI3034_READ)
            word = target;
        else
            target = uint8_t(word);
    } else if (a == SI3034 && (b == SEIZE || b == RELEASE)) {
        hook = b == SEIZE;
    }
}

void Tolmere::UpdateLoop()
{
    jack.SetOffHook(hook && !dial.Breaking());
}

void Tolmere::UpdateInterrupt()
{
    const uint32_t causes = dmaCauses | (ChipCauses() ? CHIP_EVENT : 0);
    interrupt->asserted = present && powered && causes & ports[DMA_INTERRUPTS];
}

void Tolmere::Step(Samples rx, Samples tx)
{
    // Taken out, the chip loses its power and lets the line go.
    if (!present)
        return OnPower(PowerDeviceD3);
    // Each cycle of the ringing voltage is an event.
    ringingMs = jack.Ringing() ? ringingMs + 1 : 0;
    lineEvent |= ringingMs % (1000 / RINGING_HZ) == 1;
    if (!powered && chip[WAKE] & WAKE_ARMED && jack.Ringing())
        signalWake();
    if (powered && DmaRunning()) {
        if (dma.Move(rx, tx))
            dmaCauses |= BLOCK_DONE;
        GateByHook(jack, true, {}, tx);
    }
    UpdateInterrupt();
}

// The return of power resets the chip.
void Tolmere::OnPower(DEVICE_POWER_STATE state)
{
    if (const bool before = std::exchange(powered, state == PowerDeviceD0); powered && !before) {
        ports.Clear();
        chip = {};
        dsp.clear();
    }
    hook &= powered;
    UpdateLoop();
    UpdateInterrupt();
}

} // namespace sim
