// On the early nForce chipsets the codec's GPIO outputs follow the audio function's copy of them.
#include "hardware/ac97/ich_link.h"

namespace {

constexpr uint32_t AUDIO_FUNCTION = 0x8000'3000, MODEM_FUNCTION = 0x8000'3100;
constexpr uint32_t DECODING = 0x7, POWER_STATE_BITS = 0x3, PORT_ADDRESS = 0xFFFE;
constexpr Register32 POWER_CONTROL{0x48}, INTERRUPT_SETUP{PCI_INTERRUPT_LINE}, LINK_SETUP{0x4C};

/// What a function forgets when it changes its power state, or lends out.
struct Resources {
    static constexpr uint32_t BARS = 3;

    static Resources Of(uint32_t function)
    {
        Resources saved{ConfigBank(function)[PCI_COMMAND_STATUS].Read()};
        for (uint32_t i = 0; i < BARS; ++i)
            saved.bars[i] = PciReadConfigDword(function, PCI_FIRST_BAR + i * sizeof(uint32_t));
        return saved;
    }

    void PlaceBars(uint32_t function) const
    {
        for (uint32_t i = 0; i < BARS; ++i)
            PciWriteConfigDword(function, PCI_FIRST_BAR + i * sizeof(uint32_t), bars[i]);
    }

    /// The function decodes nothing while its addresses change.
    void GiveTo(uint32_t function) const
    {
        ConfigBank(function)[PCI_COMMAND_STATUS].Clear(DECODING);
        PlaceBars(function);
        ConfigBank(function)[PCI_COMMAND_STATUS].Write(command);
    }

    uint32_t command;
    uint32_t bars[BARS];
};

void WakeAudioFunction(uint32_t power)
{
    const RegisterBank audio = ConfigBank(AUDIO_FUNCTION);
    const Resources saved = Resources::Of(AUDIO_FUNCTION);
    const uint32_t interrupt = audio[INTERRUPT_SETUP].Read(), link = audio[LINK_SETUP].Read();
    audio[POWER_CONTROL].Write(power & ~POWER_STATE_BITS);
    saved.PlaceBars(AUDIO_FUNCTION);
    audio[INTERRUPT_SETUP].Write(interrupt);
    audio[LINK_SETUP].Write(link);
    audio[PCI_COMMAND_STATUS].Write(saved.command);
}

void WriteGpioCopy(const Resources& through, uint16_t value)
{
    PortOut16((through.bars[0] & PORT_ADDRESS) + Ac97::REGISTER_LIMIT + Ac97::GPIO_STATUS, value);
}

void WriteThroughOwnPorts(const Resources& own, uint16_t value)
{
    const auto command = ConfigBank(AUDIO_FUNCTION)[PCI_COMMAND_STATUS];
    if ((own.command & DECODING) == DECODING)
        return WriteGpioCopy(own, value);
    command.Write(own.command | DECODING);
    WriteGpioCopy(own, value);
    command.Write(own.command);
}

void WriteThroughBorrowedPorts(const Resources& own, uint16_t value)
{
    const Resources modem = Resources::Of(MODEM_FUNCTION);
    Resources borrowed = modem;
    borrowed.command = own.command | DECODING;
    Resources{modem.command & ~DECODING}.GiveTo(MODEM_FUNCTION);
    borrowed.GiveTo(AUDIO_FUNCTION);
    WriteGpioCopy(borrowed, value);
    own.GiveTo(AUDIO_FUNCTION);
    modem.GiveTo(MODEM_FUNCTION);
}

} // namespace

// The audio function's resources are lent to it for the write, so no other access may see them meanwhile.
void NvidiaWriteAudioRegister(uint16_t value)
{
    const PciConfigurationHeld held;
    const auto powerControl = ConfigBank(AUDIO_FUNCTION)[POWER_CONTROL];
    const uint32_t power = powerControl.Read();
    if (power == DEVICE_GONE)
        return;
    if (power & POWER_STATE_BITS)
        WakeAudioFunction(power);
    const Resources own = Resources::Of(AUDIO_FUNCTION);
    (own.bars[0] > 1 ? WriteThroughOwnPorts : WriteThroughBorrowedPorts)(own, value);
    if (power & POWER_STATE_BITS)
        powerControl.Write(power);
}
