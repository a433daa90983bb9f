// Realtek's controller: the ICH's engines at other offsets, and a port for its one codec.
#include "sim/devices/ac97/controllers.h"
#include "sim/devices/ac97/indexed_engine.h"

namespace sim {
namespace {

enum : uint32_t {
    MODE = 0x00,
    INDEX = 0x01,
    LAST_VALID = 0x02,
    STATUS = 0x03,
    CONTROL = 0x04,
    REMAINING = 0x06,
    LIST = 0x0C,
    RECEIVE = 0x10,
    GLOBAL_CONTROL = 0x20,
    CODEC_COMMAND = 0x22,
    CODEC_DATA = 0x24,
    PINS_OUT = 0x26,
    PINS_IN = 0x28,
    INTERRUPT_STATUS = 0x2A,
};

constexpr uint32_t RUN = Bit(0), RESET = Bit(7);
constexpr uint32_t LINK_RUNNING = Bit(1), WARM_RESET = Bit(2);
constexpr uint32_t CODEC_INDEX = 0x7F, CODEC_READ = Bit(7), DATA_VALID = Bit(12), CODEC_READY = Bit(14), BUSY = Bit(15);
constexpr uint32_t PIN_EVENT = Bit(0), RX_BLOCK = Bit(2);

RegisterFile RealtekRegisters()
{
    RegisterFile file("Realtek", {{INTERRUPT_STATUS, 4}});
    for (uint32_t offset = GLOBAL_CONTROL; offset <= INTERRUPT_STATUS; offset += 2)
        file.Add(offset, 2);
    for (const uint32_t engine : {0u, uint32_t{RECEIVE}})
        for (const auto [offset, width] : {RegisterFile::Entry{MODE, 1},
                                           {INDEX, 1},
                                           {LAST_VALID, 1},
                                           {STATUS, 1},
                                           {CONTROL, 2},
                                           {REMAINING, 2},
                                           {LIST, 4}})
            file.Add(engine + offset, width);
    return file;
}

class Realtek : public Ac97Controller {
public:
    explicit Realtek(Board board) : Ac97Controller(std::move(board), RealtekRegisters())
    {
        AddRegisters(0, RegisterRange::PORTS, 0x40);
    }

private:
    IndexedEngine& Engine(uint32_t offset) { return offset & RECEIVE ? rx : tx; }
    uint32_t Causes() const { return (pinEvent ? PIN_EVENT : 0) | (rx.events ? RX_BLOCK : 0); }

    uint32_t Read(uint32_t offset, int width) override
    {
        const uint32_t stored = registers.At(offset, width);
        switch (offset) {
        case CODEC_COMMAND: return stuckBusy ? BUSY : stored | (Ready(PRIMARY) ? CODEC_READY : 0);
        case PINS_IN: return codec->Pins();
        case INTERRUPT_STATUS: return Causes();
        }
        switch (offset < GLOBAL_CONTROL ? offset % RECEIVE : offset) {
        case INDEX: return Engine(offset).Index();
        case LAST_VALID: return Engine(offset).LastValid();
        case STATUS: return Engine(offset).Status();
        case REMAINING: return Engine(offset).Remaining();
        default: return stored;
        }
    }

    void Command(uint32_t command)
    {
        registers[CODEC_COMMAND] = command & CODEC_READ ? DATA_VALID : 0;
        if (stuckBusy)
            return;
        if (command & CODEC_READ)
            registers[CODEC_DATA] = ReadCodec(PRIMARY, command & CODEC_INDEX);
        else
            WriteCodec(PRIMARY, command & CODEC_INDEX, uint16_t(registers[CODEC_DATA]));
    }

    bool ClearedByWriting(const RegisterRange& range, uint32_t offset) const override
    {
        return IsControllers(range) && offset == INTERRUPT_STATUS;
    }

    void Write(uint32_t offset, int width, uint32_t value) override
    {
        registers.At(offset, width) = offset == GLOBAL_CONTROL ? value & ~WARM_RESET : value;
        switch (offset < GLOBAL_CONTROL ? offset % RECEIVE : offset) {
        case LAST_VALID: return Engine(offset).SetLastValid(value);
        case CONTROL: return value & RESET ? Engine(offset).Reset() : Engine(offset).Run(value & RUN);
        case LIST: Engine(offset).list = value; return;
        case GLOBAL_CONTROL: return HoldInReset(!(value & LINK_RUNNING));
        case CODEC_COMMAND: return Command(value);
        case PINS_OUT: return codec->DrivePins(uint16_t(value));
        case INTERRUPT_STATUS:
            pinEvent &= !(value & PIN_EVENT);
            if (value & RX_BLOCK)
                rx.events = 0;
        }
    }

    void Receive(Sample sample) override { rx.Receive(sample); }
    Sample Transmit() override { return tx.Transmit(Prefetch()); }
    bool Interrupting() override { return Causes() != 0; }

    void Reset() override
    {
        rx.Reset();
        tx.Reset();
    }

    IndexedEngine rx, tx;
};

} // namespace

std::unique_ptr<Device> MakeRealtek(Ac97Controller::Board board)
{
    return std::make_unique<Realtek>(std::move(board));
}

} // namespace sim
