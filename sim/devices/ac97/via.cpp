// VIA's controller: scatter-gather tables that loop, and link control in configuration space.
#include "sim/devices/ac97/controllers.h"
#include "sim/devices/list_dma.h"

namespace sim {
namespace {

enum : uint32_t {
    TRANSMIT = 0x40,
    RECEIVE = 0x50,
    STATUS = 0x0,
    CONTROL = 0x1,
    TYPE = 0x2,
    TABLE = 0x4,
    COUNT = 0xC,
    ENGINE_BYTES = 0x10,
    CODEC = 0x80,
    CODEC_FLAGS = 0x83,
    INTERRUPT_STATUS = 0x84,
    PINS = 0x88,
    PIN_INTERRUPTS = 0x8C,
};

constexpr uint32_t BLOCK_DONE = Bit(0), LIST_DONE = Bit(1), ACTIVE = Bit(7), START = Bit(7), TERMINATE = Bit(6);
constexpr uint32_t ENTRY_BYTES = 8, ENTRY_FLAG = Bit(30), ENTRY_LAST = Bit(31);
constexpr BitField ENTRY_COUNT{0, 24}, CODEC_DATA{0, 16}, CODEC_INDEX{16, 7}, CODEC_NUMBER{30, 2};
constexpr uint32_t CODEC_READ = Bit(23), CODEC_BUSY = Bit(24), PRIMARY_VALID = Bit(25), SECONDARY_VALID = Bit(27);
constexpr uint32_t CONFIG_LINK = 0x40, PRIMARY_READY = Bit(0), SECONDARY_READY = Bit(2), LINK_ENABLED = 0xC000;

RegisterFile ViaRegisters()
{
    RegisterFile file("VIA", {{CODEC, 4}, {CODEC_FLAGS, 1}, {INTERRUPT_STATUS, 4}, {PINS, 4}, {PIN_INTERRUPTS, 4}});
    for (const uint32_t engine : {TRANSMIT, RECEIVE})
        for (const auto [offset, width] :
             {RegisterFile::Entry{STATUS, 1}, {CONTROL, 1}, {TYPE, 1}, {TABLE, 4}, {COUNT, 4}})
            file.Add(engine + offset, width);
    return file;
}

struct Engine {
    ListDma::Descriptor Decode(uint32_t address) const
    {
        const auto [buffer, control] = TheMachine().bus.Load<std::array<uint32_t, 2>>(address);
        return {buffer, ENTRY_COUNT.Of(control) / 2, control & ENTRY_LAST ? table : address + ENTRY_BYTES,
                (control & ENTRY_FLAG) != 0};
    }

    void Advance()
    {
        if (dma.Advance())
            events |= BLOCK_DONE;
        if (dma.done == 0 && dma.entry == table)
            events |= LIST_DONE;
    }

    uint32_t table = 0, events = 0;
    ListDma dma{sizeof(Sample), std::bind_front(&Engine::Decode, this)};
};

class Via : public Ac97Controller {
public:
    explicit Via(Board board) : Ac97Controller(std::move(board), ViaRegisters())
    {
        AddRegisters(0, RegisterRange::PORTS, 0x100);
    }

    uint32_t ReadConfig(uint32_t offset) override
    {
        const uint32_t ready = (Ready(PRIMARY) ? PRIMARY_READY : 0) | (Ready(SECONDARY) ? SECONDARY_READY : 0);
        return config[offset / 4] | (offset == CONFIG_LINK ? ready : 0);
    }

    void WriteConfig(uint32_t offset, uint32_t value) override
    {
        config[offset / 4] = offset == CONFIG_LINK ? value & ~0xFFu : value;
        if (offset == CONFIG_LINK)
            HoldInReset((value & LINK_ENABLED) != LINK_ENABLED);
    }

private:
    Engine& EngineAt(uint32_t offset) { return offset < RECEIVE ? tx : rx; }
    static uint32_t Field(uint32_t offset) { return offset < CODEC ? offset % ENGINE_BYTES : offset; }

    /// The type's low bits let the two events interrupt.
    uint32_t Causes()
    {
        const auto placed = [&](uint32_t base, int shift) {
            const uint32_t events = EngineAt(base).events & registers[base + TYPE];
            return (events & BLOCK_DONE ? Bit(shift) : 0) | (events & LIST_DONE ? Bit(shift + 4) : 0);
        };
        return placed(TRANSMIT, 16) | placed(RECEIVE, 17);
    }

    uint32_t Read(uint32_t offset, int width) override
    {
        const uint32_t stored = registers.At(offset, width);
        const Engine& engine = EngineAt(offset);
        switch (Field(offset)) {
        case STATUS: return engine.events | (engine.dma.running ? ACTIVE : 0);
        case TABLE: return engine.dma.running ? engine.dma.entry + ENTRY_BYTES : engine.table;
        case COUNT: return engine.dma.SlotsLeft() * 2;
        case CODEC: return stuckBusy ? CODEC_BUSY : stored;
        case INTERRUPT_STATUS: return Causes();
        case PINS: return codec->Pins() | (pinEvent ? Bit(17) : 0);
        default: return stored;
        }
    }

    void Command(uint32_t command)
    {
        const uint32_t number = CODEC_NUMBER.Of(command), index = CODEC_INDEX.Of(command);
        if (!(command & CODEC_READ))
            WriteCodec(number, index, uint16_t(command));
        else if (Ready(number))
            registers[CODEC] = CODEC_DATA.With(command, ReadCodec(number, index)) |
                               (number == PRIMARY ? PRIMARY_VALID : SECONDARY_VALID);
    }

    bool ClearedByWriting(const RegisterRange& range, uint32_t offset) const override
    {
        return IsControllers(range) && Field(offset) == STATUS;
    }

    void Write(uint32_t offset, int width, uint32_t value) override
    {
        registers.At(offset, width) = value;
        Engine& engine = EngineAt(offset);
        switch (Field(offset)) {
        case STATUS: engine.events &= ~value; return;
        case CONTROL:
            if (value & TERMINATE)
                engine.dma.Reset();
            else if (value & START)
                engine.dma.Start(engine.table);
            return;
        case TABLE: engine.table = value; return;
        case CODEC: return Command(value);
        case CODEC_FLAGS: registers[CODEC] &= ~(value << 24); return;
        case PINS: pinEvent &= value >> 16 == 0; return codec->DrivePins(uint16_t(value));
        }
    }

    void Receive(Sample sample) override
    {
        if (!rx.dma.running)
            return;
        bus.Store(rx.dma.Address(), sample);
        rx.Advance();
    }

    Sample Transmit() override
    {
        if (!tx.dma.running)
            return 0;
        const Sample sample = bus.Load<Sample>(tx.dma.Address(Prefetch()));
        tx.Advance();
        return sample;
    }

    bool Interrupting() override { return pinEvent || Causes() != 0; }

    void Reset() override
    {
        config[CONFIG_LINK / 4] = 0;
        rx.dma.Reset();
        tx.dma.Reset();
    }

    Engine rx, tx;
};

} // namespace

std::unique_ptr<Device> MakeVia(Ac97Controller::Board board)
{
    return std::make_unique<Via>(std::move(board));
}

} // namespace sim
