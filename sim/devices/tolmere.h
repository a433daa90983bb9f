// The Tolmere group of PCI modem chips: indexed registers, and a mailbox to a DSP that works the line side.
// The DSP runs none of what is loaded into it; the model gives its requests their effects.
#pragma once

#include "sim/devices/converter.h"
#include "sim/devices/linear_dma.h"
#include "sim/devices/pulse_dial.h"
#include "sim/devices/register_file.h"

namespace sim {

class Tolmere : public PciDevice {
public:
    enum class LineSide { TOLMERE, GRENMOOR, SI3034 };
    static constexpr uint32_t EARLY_DSP = 0x0100'0100, LATE_DSP = 0x000C'0100;

    struct Board {
        uint16_t device;
        uint8_t revision;
        LineSide lineSide;
        uint32_t dspVersion = EARLY_DSP;
    };

    Tolmere(Jack& socket, Board description);

    void OnPower(DEVICE_POWER_STATE state) override;
    bool DmaRunning();

    Board board;
    std::map<uint16_t, uint16_t> dsp;
    /// Every word that has been written to the DSP, in order, with its address.
    std::vector<std::pair<uint16_t, uint16_t>> dspWrites;
    /// A word of the DSP's memory that holds nothing.
    std::optional<uint16_t> deadWord;
    /// The DSP never answers.
    bool stuckBusy = false;

private:
    uint32_t Read(uint32_t offset, int width);
    void Write(uint32_t offset, int width, uint32_t value);
    void VerifyIndexOwner() const;
    uint8_t ReadIndexed();
    void WriteIndexed(uint8_t value);
    void Execute(uint8_t command);
    void Request(uint8_t a, uint8_t b);
    uint16_t ReadDsp(uint16_t address);
    uint8_t ChipCauses() const;
    void UpdateLoop();
    void UpdateInterrupt();
    void Step(Samples rx, Samples tx);

    Jack& jack;
    RegisterFile ports;
    std::array<uint8_t, 256> chip{};
    std::array<uint8_t, 32> si3034{};
    uint8_t index = 0;
    uint32_t indexPort = 0, dmaCauses = 0;
    /// The processor that wrote the index, which alone may use the data port that it opens.
    int indexProcessor = 0;
    bool powered = true, hook = false, lineEvent = false;
    int ringingMs = 0;
    LinearDma dma;
    PulseDial dial{[this] { UpdateLoop(); }};
    Converter converter;
};

} // namespace sim
