// The USB modem: registers behind vendor requests, and samples in packets that follow the host's frames.
#pragma once

#include "sim/devices/converter.h"
#include "sim/devices/line_side.h"
#include "sim/devices/register_file.h"
#include "sim/kernel/usb_device.h"

namespace sim {

class UsbModem : public UsbDevice {
public:
    /// The Brisell, with the Quillon line side, or the earlier chip with a plain hook switch.
    enum class Chip { BRISELL, PLAIN };

    UsbModem(Jack& socket, Chip kind);

    /// Whether the device comes with its memory patches; otherwise it streams only once it has been given one.
    bool patched = true;
    /// What has been written to each patch slot.
    std::map<uint16_t, std::vector<uint8_t>> patchSlots;
    /// So many isochronous streams will end their first transfer at once.
    int hastyStarts = 0;
    /// The next packets to the host carry these counts, and no samples.
    std::deque<uint16_t> falseCounts;
    /// How often the converter has run out of samples to send, or had no room for those it took.
    int slips = 0;

private:
    void Serve(const VendorRequest& request) override;
    void AccessMemory(const VendorRequest& request);
    void ShowVectors(Bytes data) const;
    uint16_t ReadCodec(uint16_t number);
    void WriteCodec(uint16_t number, uint16_t value);
    void UpdateLoop();

    void OnFirstTransfer(Pipe& pipe) override;
    void OnFrame() override;
    void ServeFrame(Pipe& pipe, int64_t number);
    uint32_t SendPacket(Bytes slot, double untilMs);
    void TakePacket(Bytes slot);
    uint16_t NextStatus();
    int ChipKind() const { return chip == Chip::BRISELL ? 146 : 140; }
    void Step(Samples rx, Samples tx);

    const Chip chip;
    Jack& jack;
    RegisterFile memory, codec;
    LineSideModel quillon;
    PulseDial dial{[this] { UpdateLoop(); }};

    bool commanded = false;
    /// Counted from the first that carries samples to the device; none while the stream stands still.
    std::optional<int64_t> frame;
    int64_t samplesSent = 0;
    size_t statusTurn = 0;
    std::deque<Sample> toHost, toLine;
    Converter converter;
};

} // namespace sim
