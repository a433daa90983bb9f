// ALi's M1535+, of a later revision: the ICH's engines in mapped memory, started and stopped together.
#include "sim/devices/ac97/controllers.h"
#include "sim/devices/ac97/indexed_engine.h"

namespace sim {
namespace {

enum : uint32_t {
    LINK_CONTROL = 0x00,
    LINK_STATUS = 0x04,
    START = 0x08,
    STOP = 0x0A,
    FIFO_CONTROL = 0x0C,
    INTERFACE_CONTROL = 0x10,
    INTERRUPT_STATUS = 0x18,
    CODEC_COMMAND = 0x20,
    CODEC_DATA = 0x24,
    PINS_OUT = 0x28,
    PINS_IN = 0x2C,
    PORT_STATUS = 0x38,
    TRANSMIT = 0x40,
    RECEIVE = 0x50,
};

enum : uint32_t { LIST = 0x100, INDEX = 0x104, LAST_VALID = 0x105, STATUS = 0x106, REMAINING = 0x108, CONTROL = 0x10B };

constexpr uint32_t COLD_RESET = Bit(31) | Bit(1), WARM_RESET = Bit(0), ENGINE_RESET = Bit(1);
constexpr uint32_t TX_BIT = Bit(0), RX_BIT = Bit(2);
constexpr uint32_t CODEC_READ = Bit(23), PORTS_READY = 0xF, CONFIG_CODEC_SELECT = 0x48;
constexpr BitField CODEC_INDEX{16, 7}, CODEC_NUMBER{0, 2};
constexpr int PINS_SHIFT = 4;

/// The engines' registers are numbered apart from the others.
constexpr uint32_t Field(uint32_t offset)
{
    return offset < TRANSMIT ? offset : LIST + offset % 0x10;
}

RegisterFile AliRegisters()
{
    RegisterFile file("ALi M1535+", {{START, 1}, {STOP, 1}});
    for (const uint32_t offset : {LINK_CONTROL, LINK_STATUS, FIFO_CONTROL, INTERFACE_CONTROL, INTERRUPT_STATUS,
                                  CODEC_COMMAND, CODEC_DATA, PINS_OUT, PINS_IN, PORT_STATUS})
        file.Add(offset, 4);
    for (const uint32_t engine : {TRANSMIT, RECEIVE})
        for (const auto [field, width] :
             {RegisterFile::Entry{LIST, 4}, {INDEX, 1}, {LAST_VALID, 1}, {STATUS, 2}, {REMAINING, 2}, {CONTROL, 1}})
            file.Add(engine + field - LIST, width);
    return file;
}

class Ali1535 : public Ac97Controller {
public:
    explicit Ali1535(Board board) : Ac97Controller(std::move(board), AliRegisters())
    {
        AddRegisters(0, RegisterRange::MEMORY, 0x100);
    }

private:
    IndexedEngine& Engine(uint32_t offset) { return offset < RECEIVE ? tx : rx; }

    uint32_t Read(uint32_t offset, int width) override
    {
        const uint32_t stored = registers.At(offset, width);
        switch (Field(offset)) {
        case PINS_IN: return uint32_t{codec->Pins()} << PINS_SHIFT;
        case PORT_STATUS: return stuckBusy ? 0 : PORTS_READY;
        case INDEX: return Engine(offset).Index();
        case LAST_VALID: return Engine(offset).LastValid();
        case STATUS: return Engine(offset).events;
        case REMAINING: return Engine(offset).Remaining();
        case LINK_CONTROL:
        case INTERRUPT_STATUS:
        case CONTROL: return 0;
        default: return stored;
        }
    }

    void Command(uint32_t command)
    {
        const uint32_t number = CODEC_NUMBER.Of(config[CONFIG_CODEC_SELECT / 4]), index = CODEC_INDEX.Of(command);
        if (command & CODEC_READ)
            registers[CODEC_DATA] = ReadCodec(number, index);
        else
            WriteCodec(number, index, uint16_t(command));
    }

    void Switch(uint32_t engines, bool run)
    {
        if (engines & TX_BIT)
            tx.Run(run);
        if (engines & RX_BIT)
            rx.Run(run);
    }

    bool ClearedByWriting(const RegisterRange& range, uint32_t offset) const override
    {
        return IsControllers(range) && Field(offset) == STATUS;
    }

    void Write(uint32_t offset, int width, uint32_t value) override
    {
        registers.At(offset, width) = value;
        switch (Field(offset)) {
        case LINK_CONTROL:
            if (value & (COLD_RESET | WARM_RESET)) {
                HoldInReset(value & COLD_RESET);
                HoldInReset(false);
            }
            return;
        case START: return Switch(value, true);
        case STOP: return Switch(value, false);
        case CODEC_COMMAND: return Command(value);
        case PINS_OUT: return codec->DrivePins(uint16_t(value >> PINS_SHIFT));
        case LIST: Engine(offset).list = value; return;
        case LAST_VALID: return Engine(offset).SetLastValid(value);
        case STATUS: Engine(offset).events &= ~value; return;
        case CONTROL:
            if (value & ENGINE_RESET)
                Engine(offset).Reset();
        }
    }

    void Receive(Sample sample) override { rx.Receive(sample); }
    Sample Transmit() override { return tx.Transmit(Prefetch()); }
    bool Interrupting() override { return rx.events || tx.events; }

    void Reset() override
    {
        rx.Reset();
        tx.Reset();
    }

    IndexedEngine rx, tx;
};

} // namespace

std::unique_ptr<Device> MakeAli1535(Ac97Controller::Board board)
{
    return std::make_unique<Ali1535>(std::move(board));
}

} // namespace sim
