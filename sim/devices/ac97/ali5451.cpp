// ALi's M5451: two wave channels that run once through a buffer each, and a timer.
#include "sim/devices/ac97/controllers.h"

namespace sim {
namespace {

enum : uint32_t {
    CODEC_WRITE = 0x40,
    CODEC_READ = 0x44,
    GLOBAL = 0x48,
    PINS = 0x4C,
    START = 0x80,
    STOP = 0x84,
    AT_END = 0x98,
    TIMER_CONTROL = 0xA0,
    END_INTERRUPTS = 0xA4,
    VOLUME = 0xA8,
    EVENTS = 0xB0,
    CLOCK = 0xC8,
    TIMER_PERIOD = 0xD0,
    CHANNELS_IN_USE = 0xD4,
};

enum : uint32_t { TX_CHANNEL = 0xA80, RX_CHANNEL = 0xAA0, POSITION = 0x00, BUFFER = 0x04, END = 0x08 };

constexpr uint32_t TX_BIT = Bit(20), RX_BIT = Bit(21), PRIMARY_READY = Bit(24), SECONDARY_READY = Bit(25);
constexpr uint32_t CODEC_INDEX = 0x7F, CODEC_SECONDARY = Bit(7), OWNED = Bit(13), BUSY = Bit(15), LINE_EVENTS = 6;
constexpr uint32_t TIMER_EVENT = Bit(15), TIMER_ENABLE = Bit(23), PIN_EVENT = Bit(28);
constexpr uint32_t TIMER_COUNTS_PER_MS = 24;
constexpr uint16_t ALI = 0x10B9, M5453 = 0x5453, AUDIO_FUNCTION = 0x5451, POWER_FUNCTION = 0x7101, BRIDGE = 0x1533;

RegisterFile AliRegisters()
{
    RegisterFile file("ALi M5451", {});
    for (const uint32_t offset : {CODEC_WRITE, CODEC_READ, GLOBAL, PINS, START, STOP, AT_END, TIMER_CONTROL,
                                  END_INTERRUPTS, VOLUME, EVENTS, CLOCK, TIMER_PERIOD, CHANNELS_IN_USE})
        file.Add(offset, 4);
    for (const uint32_t channel : {TX_CHANNEL, RX_CHANNEL})
        for (const uint32_t offset : {0x00u, 0x04u, 0x08u, 0x10u, 0x14u, 0x18u})
            file.Add(channel + offset, 4);
    return file;
}

class Ali5451 : public Ac97Controller {
public:
    Ali5451(Board board, bool separateAudio) : Ac97Controller(std::move(board), AliRegisters())
    {
        AddRegisters(0, RegisterRange::PORTS, 0x100);
        AddRegisters(1, RegisterRange::MEMORY, 0x1000);
        if (separateAudio)
            audio.emplace(ALI, AUDIO_FUNCTION);
        Reset();
    }

private:
    uint32_t Read(uint32_t offset, int width) override
    {
        constexpr Duration FRAME_TIME = 20833ns;
        const uint32_t stored = registers.At(offset, width);
        switch (offset) {
        case CODEC_WRITE:
        case CODEC_READ: return stored | (stuckBusy ? BUSY : 0);
        case GLOBAL: return stored | (Ready(PRIMARY) ? PRIMARY_READY : 0) | (Ready(SECONDARY) ? SECONDARY_READY : 0);
        case PINS: return (stored & ~LINE_EVENTS) | (codec->Pins() & LINE_EVENTS) | (stuckBusy ? BUSY : 0);
        case EVENTS: return stored | (pinEvent ? PIN_EVENT : 0);
        case CLOCK: return uint32_t(TheMachine().scheduler.Now() / FRAME_TIME);
        default: return stored;
        }
    }

    void Command(uint32_t port, uint32_t command)
    {
        const uint32_t number = command & CODEC_SECONDARY ? SECONDARY : PRIMARY, index = command & CODEC_INDEX;
        if (!(command & OWNED))
            BugCheck("a codec command from an agent that does not own the port", command);
        if (port == CODEC_WRITE)
            WriteCodec(number, index, uint16_t(command >> 16));
        else
            registers[port] = uint32_t{ReadCodec(number, index)} << 16 | (registers[port] & 0xFFFF);
    }

    void Write(uint32_t offset, int width, uint32_t value) override
    {
        uint32_t& stored = registers.At(offset, width);
        switch (offset) {
        case CODEC_WRITE:
        case CODEC_READ:
            stored = value & ~BUSY;
            if (value & BUSY && !stuckBusy)
                Command(offset, value);
            return;
        case PINS:
            stored = value & ~BUSY;
            if (value & BUSY) {
                pinEvent = false;
                codec->DrivePins(uint16_t(value >> 16));
            }
            return;
        case START: stored |= value; return;
        case STOP: registers[START] &= ~value; return;
        case AT_END: stored &= ~value; return;
        case EVENTS: stored = (stored & TIMER_EVENT & ~value) | (value & TIMER_ENABLE); return;
        case TIMER_PERIOD: timerCounts = 0; [[fallthrough]];
        default: stored = value;
        }
    }

    /// The number of the channel's next sample. A channel stops at its end until it is started again.
    std::optional<uint32_t> Advance(uint32_t channel, uint32_t bit)
    {
        if (!(registers[START] & bit))
            return {};
        const uint32_t sample = registers[channel + POSITION] >> 16;
        if (sample == registers[channel + END] >> 16) {
            registers[START] &= ~bit;
            registers[AT_END] |= bit;
        } else {
            registers[channel + POSITION] = (sample + 1) << 16;
        }
        return sample;
    }

    void Receive(Sample sample) override
    {
        if (const auto slot = Advance(RX_CHANNEL, RX_BIT))
            bus.Store(registers[RX_CHANNEL + BUFFER] + *slot * 2, sample);
    }

    Sample Transmit() override
    {
        const uint32_t length = (registers[TX_CHANNEL + END] >> 16) + 1;
        const auto slot = Advance(TX_CHANNEL, TX_BIT);
        return slot ? bus.Load<Sample>(registers[TX_CHANNEL + BUFFER] + (*slot + uint32_t(Prefetch())) % length * 2)
                    : 0;
    }

    void Tick() override
    {
        if (registers[TIMER_PERIOD] != 0 && (timerCounts += TIMER_COUNTS_PER_MS) >= registers[TIMER_PERIOD]) {
            timerCounts = 0;
            registers[EVENTS] |= TIMER_EVENT;
        }
    }

    bool Interrupting() override
    {
        return pinEvent || registers[AT_END] || registers[EVENTS] == (TIMER_EVENT | TIMER_ENABLE);
    }

    /// The firmware of the PC starts the link.
    void Reset() override { HoldInReset(false); }

    uint32_t timerCounts = 0;
    PciDevice power{ALI, POWER_FUNCTION}, bridge{ALI, BRIDGE};
    std::optional<PciDevice> audio;
};

} // namespace

std::unique_ptr<Device> MakeAli5451(Ac97Controller::Board board)
{
    const bool separateAudio = board.device == M5453;
    return std::make_unique<Ali5451>(std::move(board), separateAudio);
}

} // namespace sim
