// The ICH's modem controller, and those of AMD, nVidia and SiS that copy it.
#include "sim/devices/ac97/controllers.h"
#include "sim/devices/ac97/indexed_engine.h"

namespace sim {
namespace {

enum : uint32_t {
    LIST = 0x00,
    INDEX = 0x04,
    LAST_VALID = 0x05,
    STATUS = 0x06,
    REMAINING = 0x08,
    SIS_STATUS = 0x08,
    CONTROL = 0x0B,
    TRANSMIT = 0x10,
    GLOBAL_CONTROL = 0x3C,
    SIS_PINS = 0x3E,
    GLOBAL_STATUS = 0x40,
    SIS_POWER_FLAGS = 0x42,
    SEMAPHORE = 0x44,
};

constexpr uint16_t SIS = 0x1039;
constexpr uint32_t RUN = Bit(0), RESET = Bit(1), LAST_VALID_ENABLE = Bit(2), BLOCK_ENABLE = Bit(4);
constexpr uint32_t LINK_RUNNING = Bit(1), WARM_RESET = Bit(2), LINK_OFF = Bit(3);
constexpr uint32_t PIN_EVENT = Bit(0), RX_INTERRUPT = Bit(1), TX_INTERRUPT = Bit(2);
constexpr uint32_t PRIMARY_READY = Bit(8), SECONDARY_READY = Bit(9), AUDIO_POWERED_DOWN = Bit(16),
                   MODEM_POWERED_DOWN = Bit(17);
constexpr uint32_t SIS_POSITION_VALID = Bit(15);
constexpr uint32_t CODEC_BANK = 0x80;
constexpr PciAddress AUDIO_FUNCTION{6, 0}, MODEM_FUNCTION{6, 1};

RegisterFile IchRegisters(bool sis)
{
    RegisterFile file("ICH", {{GLOBAL_CONTROL, 4}, {GLOBAL_STATUS, 4}, {SEMAPHORE, 1}});
    for (const uint32_t engine : {0u, uint32_t{TRANSMIT}}) {
        for (const auto [offset, width] : {RegisterFile::Entry{LIST, 4}, {LAST_VALID, 1}, {CONTROL, 1}})
            file.Add(engine + offset, width);
        file.Add(engine + INDEX, sis ? 4 : 1);
        file.Add(engine + REMAINING, sis ? 1 : 2);
        if (!sis)
            file.Add(engine + STATUS, 2);
    }
    if (sis)
        for (const auto [offset, width] : {RegisterFile::Entry{GLOBAL_CONTROL, 1}, {SIS_PINS, 2}, {SIS_POWER_FLAGS, 1}})
            file.Add(offset, width);
    return file;
}

/// The audio controller on the same link, whose first range leads to the same codecs.
class AudioFunction : public PciDevice {
public:
    AudioFunction(uint16_t vendor, const RegisterRange& codecs) : PciDevice(vendor, 0xA0D1, 1, AUDIO_FUNCTION)
    {
        AddBar(0, codecs);
        AddBar(1, {RegisterRange::PORTS, 0x40, [](uint32_t, int) { return 0u; },
                   [](uint32_t offset, int, uint32_t) { BugCheck("a write to the audio controller", offset); }});
    }
};

class Ich : public Ac97Controller {
public:
    Ich(Board board, uint16_t vendor)
        : Ac97Controller(std::move(board), IchRegisters(vendor == SIS), MODEM_FUNCTION), sis(vendor == SIS),
          rx(sis ? 2 : 1), tx(sis ? 2 : 1)
    {
        const RegisterRange codecs{RegisterRange::PORTS, 2 * CODEC_BANK, std::bind_front(&Ich::ReadBank, this),
                                   std::bind_front(&Ich::WriteBank, this)};
        AddBar(0, codecs);
        AddRegisters(1, RegisterRange::PORTS, 0x80);
        if (position == SECONDARY)
            audio.emplace(vendor, codecs);
    }

private:
    uint32_t ReadBank(uint32_t offset, int width)
    {
        Verify(width == 2 && offset % 2 == 0, "codec registers are words");
        semaphoreTaken = false;
        return ReadCodec(offset / CODEC_BANK, offset % CODEC_BANK);
    }

    void WriteBank(uint32_t offset, int width, uint32_t value)
    {
        Verify(width == 2 && offset % 2 == 0, "codec registers are words");
        semaphoreTaken = false;
        WriteCodec(offset / CODEC_BANK, offset % CODEC_BANK, uint16_t(value));
    }

    bool Asking(uint32_t base)
    {
        const uint32_t control = registers[base + CONTROL], events = Engine(base).events;
        return (control & BLOCK_ENABLE && events & IndexedEngine::BLOCK_DONE) ||
               (control & LAST_VALID_ENABLE && events & IndexedEngine::LAST_VALID_DONE);
    }

    IndexedEngine& Engine(uint32_t offset) { return offset & TRANSMIT ? tx : rx; }

    uint32_t Read(uint32_t offset, int width) override
    {
        const uint32_t stored = registers.At(offset, width);
        switch (offset) {
        case GLOBAL_CONTROL: return stored;
        case SIS_PINS: return codec->Pins();
        case GLOBAL_STATUS:
            return stored | (pinEvent ? PIN_EVENT : 0) | (Asking(0) ? RX_INTERRUPT : 0) |
                   (Asking(TRANSMIT) ? TX_INTERRUPT : 0) | (Ready(PRIMARY) ? PRIMARY_READY : 0) |
                   (Ready(SECONDARY) ? SECONDARY_READY : 0) | (audioSideDown ? AUDIO_POWERED_DOWN : 0);
        case SIS_POWER_FLAGS: return registers[GLOBAL_STATUS] >> 16;
        case SEMAPHORE: return stuckBusy || std::exchange(semaphoreTaken, true);
        }
        const IndexedEngine& engine = Engine(offset);
        switch (offset % TRANSMIT) {
        case INDEX: return engine.Index() | (sis ? SIS_POSITION_VALID | engine.Remaining() << 16 : 0);
        case LAST_VALID: return engine.LastValid();
        case STATUS: return engine.Status();
        case REMAINING: return sis ? engine.Status() : engine.Remaining();
        default: return stored;
        }
    }

    bool ClearedByWriting(const RegisterRange& range, uint32_t offset) const override
    {
        return IsControllers(range) && offset < GLOBAL_CONTROL && offset % TRANSMIT == (sis ? SIS_STATUS : STATUS);
    }

    void Write(uint32_t offset, int width, uint32_t value) override
    {
        uint32_t& stored = registers.At(offset, width);
        switch (offset) {
        case GLOBAL_CONTROL:
            stored = value & ~WARM_RESET;
            linkDown = value & LINK_OFF;
            return HoldInReset(!(value & LINK_RUNNING));
        case GLOBAL_STATUS:
            stored = value & MODEM_POWERED_DOWN;
            pinEvent &= !(value & PIN_EVENT);
            return;
        case SIS_POWER_FLAGS: registers[GLOBAL_STATUS] = value << 16 & MODEM_POWERED_DOWN; return;
        case SEMAPHORE: semaphoreTaken = false; return;
        }
        IndexedEngine& engine = Engine(offset);
        const uint32_t field = offset % TRANSMIT;
        if (field == LIST) {
            stored = engine.list = value;
        } else if (field == LAST_VALID) {
            engine.SetLastValid(value);
        } else if (field == (sis ? SIS_STATUS : STATUS)) {
            engine.events &= ~value;
        } else if (field == CONTROL) {
            stored = value & ~RESET;
            value& RESET ? engine.Reset() : engine.Run(value & RUN);
        } else {
            BugCheck("a write to a register of the ICH that can only be read", offset);
        }
    }

    void Receive(Sample sample) override { rx.Receive(sample); }
    Sample Transmit() override { return tx.Transmit(Prefetch()); }
    bool Interrupting() override { return pinEvent || Asking(0) || Asking(TRANSMIT); }

    void Reset() override
    {
        rx.Reset();
        tx.Reset();
        semaphoreTaken = linkDown = false;
    }

    const bool sis;
    IndexedEngine rx, tx;
    bool semaphoreTaken = false;
    std::optional<AudioFunction> audio;
};

} // namespace

std::unique_ptr<Device> MakeIch(Ac97Controller::Board board)
{
    const uint16_t vendor = board.vendor;
    return std::make_unique<Ich>(std::move(board), vendor);
}

} // namespace sim
