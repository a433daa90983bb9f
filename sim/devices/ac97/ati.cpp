// ATI's controller: mapped registers, linked descriptors, and each sample in the high half of a dword.
#include "sim/devices/ac97/controllers.h"
#include "sim/devices/list_dma.h"

namespace sim {
namespace {

enum : uint32_t {
    INTERRUPT_STATUS = 0x00,
    INTERRUPT_ENABLE = 0x04,
    COMMAND = 0x08,
    CODEC_COMMAND = 0x0C,
    CODEC_RESULT = 0x10,
    FRAME_COUNTER = 0x18,
    RX_THRESHOLD = 0x1C,
    RX_LINK = 0x20,
    RX_ADDRESS = 0x2C,
    TX_THRESHOLD = 0x34,
    TX_LINK = 0x38,
    TX_ADDRESS = 0x4C,
    PINS_OUT = 0x74,
    PINS_IN = 0x78,
    MODEM_POWERED = 0x7C,
    AUDIO_POWERED = 0x80,
};

constexpr uint32_t RX_BLOCK = Bit(1), TX_BLOCK = Bit(3), BLOCK_ENABLE = Bit(1);
constexpr uint32_t PRIMARY_NOT_READY = Bit(10), SECONDARY_NOT_READY = Bit(11);
constexpr uint32_t RX_RUN = Bit(1) | Bit(8), TX_RUN = Bit(2) | Bit(9), LINK_ACTIVE = Bit(28), RESET_RELEASED = Bit(31);
constexpr uint32_t LINK_ENABLED = Bit(0), CODEC_READ = Bit(2), CODEC_GO = Bit(8), PINS_VALID = Bit(0);
constexpr BitField CODEC_NUMBER{0, 2}, CODEC_INDEX{9, 7}, CODEC_DATA{16, 16}, PINS_OUT_VALUE{5, 12};
constexpr BitField FRAME_SLOT{0, 4}, FRAME_BIT_CLOCK{8, 5};
constexpr int SLOTS_PER_FRAME = 13, PINS_IN_SHIFT = 4;

RegisterFile AtiRegisters()
{
    RegisterFile file("ATI", {{AUDIO_POWERED, 1}});
    for (const uint32_t offset :
         {INTERRUPT_STATUS, INTERRUPT_ENABLE, COMMAND, CODEC_COMMAND, CODEC_RESULT, FRAME_COUNTER, RX_THRESHOLD,
          RX_LINK, RX_ADDRESS, TX_THRESHOLD, TX_LINK, TX_ADDRESS, PINS_OUT, PINS_IN, MODEM_POWERED})
        file.Add(offset, 4);
    return file;
}

ListDma::Descriptor Decode(uint32_t address)
{
    const auto [buffer, size, next] = TheMachine().bus.Load<std::array<uint32_t, 3>>(address);
    return {buffer, size >> 16, next, true};
}

class Ati : public Ac97Controller {
public:
    explicit Ati(Board board) : Ac97Controller(std::move(board), AtiRegisters())
    {
        AddRegisters(0, RegisterRange::MEMORY, 0x100);
    }

private:
    uint32_t FrameCounter() const
    {
        constexpr Duration SLOT_TIME = 1600ns, BIT_TIME = 81ns;
        const Duration now = TheMachine().scheduler.Now();
        return !Ready(PRIMARY) ? 0
                               : FRAME_SLOT.Placed(uint32_t(now / SLOT_TIME % SLOTS_PER_FRAME)) |
                                     FRAME_BIT_CLOCK.Placed(uint32_t(now / BIT_TIME));
    }

    uint32_t Read(uint32_t offset, int width) override
    {
        const uint32_t stored = registers.At(offset, width);
        switch (offset) {
        case INTERRUPT_STATUS:
            return stored | (Ready(PRIMARY) ? 0 : PRIMARY_NOT_READY) | (Ready(SECONDARY) ? 0 : SECONDARY_NOT_READY);
        case COMMAND: return (stored & ~LINK_ACTIVE) | (Ready(PRIMARY) ? LINK_ACTIVE : 0);
        case CODEC_COMMAND: return stuckBusy ? CODEC_GO : 0;
        case FRAME_COUNTER: return FrameCounter();
        case RX_ADDRESS: return rx.Address();
        case TX_ADDRESS: return tx.Address();
        case PINS_IN: return uint32_t{codec->Pins()} << PINS_IN_SHIFT;
        default: return stored;
        }
    }

    void Command(uint32_t command)
    {
        const uint32_t number = CODEC_NUMBER.Of(command), index = CODEC_INDEX.Of(command);
        registers[CODEC_RESULT] = 0;
        if (!(command & CODEC_READ))
            WriteCodec(number, index, uint16_t(CODEC_DATA.Of(command)));
        else if (Ready(number))
            registers[CODEC_RESULT] =
                CODEC_DATA.Placed(ReadCodec(number, index)) | CODEC_INDEX.Placed(index) | CODEC_GO;
    }

    void Switch(ListDma& dma, uint32_t link, uint32_t runBits)
    {
        const bool run = (registers[COMMAND] & runBits) == runBits && registers[link] & LINK_ENABLED;
        if (run && !dma.running)
            dma.Start(registers[link] & ~LINK_ENABLED);
        dma.running = run;
    }

    bool ClearedByWriting(const RegisterRange& range, uint32_t offset) const override
    {
        return IsControllers(range) && offset == INTERRUPT_STATUS;
    }

    void Write(uint32_t offset, int width, uint32_t value) override
    {
        uint32_t& stored = registers.At(offset, width);
        stored = offset == INTERRUPT_STATUS ? stored & ~value : value;
        if (offset == COMMAND)
            HoldInReset(!(value & RESET_RELEASED));
        else if (offset == CODEC_COMMAND && value & CODEC_GO && !stuckBusy)
            Command(value);
        else if (offset == PINS_OUT && value & PINS_VALID)
            codec->DrivePins(uint16_t(PINS_OUT_VALUE.Of(value)));
        Switch(rx, RX_LINK, RX_RUN);
        Switch(tx, TX_LINK, TX_RUN);
    }

    void Receive(Sample sample) override
    {
        if (!rx.running)
            return;
        bus.Store(rx.Address(), uint32_t(sample) << 16);
        if (rx.Advance())
            registers[INTERRUPT_STATUS] |= RX_BLOCK;
    }

    Sample Transmit() override
    {
        if (!tx.running)
            return 0;
        const uint32_t slot = bus.Load<uint32_t>(tx.Address(Prefetch()));
        if (tx.Advance())
            registers[INTERRUPT_STATUS] |= TX_BLOCK;
        return Sample(slot >> 16);
    }

    bool Interrupting() override { return registers[INTERRUPT_ENABLE] & BLOCK_ENABLE && registers[INTERRUPT_STATUS]; }

    void Reset() override
    {
        rx.Reset();
        tx.Reset();
    }

    ListDma rx{4, Decode}, tx{4, Decode};
};

} // namespace

std::unique_ptr<Device> MakeAti(Ac97Controller::Board board)
{
    return std::make_unique<Ati>(std::move(board));
}

} // namespace sim
