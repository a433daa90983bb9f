// What all AC'97 controllers have: the AC-link, with the modem codec and perhaps an audio codec on it.
#pragma once

#include "sim/devices/codecs/codec.h"
#include "sim/devices/converter.h"
#include "sim/devices/register_file.h"
#include "sim/kernel/machine.h"

namespace sim {

class Ac97Controller : public PciDevice {
public:
    /// The modem codec is alone on the link, or sits behind an audio codec.
    enum Position : uint32_t { PRIMARY, SECONDARY };

    struct Board {
        uint16_t vendor, device;
        std::unique_ptr<Codec> codec;
        Position position;
    };

    void OnPower(DEVICE_POWER_STATE state) override;

    const std::unique_ptr<Codec> codec;
    const Position position;

    /// No access to a codec ever ends.
    bool stuckBusy = false;
    /// The audio controller on the link has powered its side of it down.
    bool audioSideDown = false;
    /// The engines stand still, and raise no interrupt.
    bool frozen = false;
    /// The transmit engine misses this many frames.
    int txFramesMissed = 0;

protected:
    Ac97Controller(Board board, RegisterFile file, std::optional<PciAddress> address = {});

    /// Puts Read and Write on the bus.
    void AddRegisters(int bar, RegisterRange::Space space, uint32_t length);
    /// Whether the range is one of AddRegisters'.
    bool IsControllers(const RegisterRange& range) const { return std::ranges::count(controllerRanges, &range) > 0; }
    virtual uint32_t Read(uint32_t offset, int width) = 0;
    virtual void Write(uint32_t offset, int width, uint32_t value) = 0;
    /// One frame of each direction.
    virtual void Receive(Sample sample) = 0;
    virtual Sample Transmit() = 0;
    /// Every millisecond, whether samples flow or not.
    virtual void Tick() {}
    virtual bool Interrupting() = 0;
    /// The return of power; the registers have been cleared.
    virtual void Reset() = 0;

    /// The codec keeps its wake-up settings until the cold reset ends.
    void HoldInReset(bool held);
    bool Ready(uint32_t number) const { return !inReset && !linkDown && number <= position; }
    /// A codec that is not there reads as 0.
    uint16_t ReadCodec(uint32_t number, uint32_t index);
    void WriteCodec(uint32_t number, uint32_t index, uint16_t value);
    int Prefetch() const { return Converter::Prefetch(codec->chipKind); }
    void UpdateInterrupt() { interrupt->asserted = powered && present && Interrupting(); }

    RegisterFile registers;
    std::vector<const RegisterRange*> controllerRanges;
    Bus& bus = TheMachine().bus;
    bool linkDown = false;
    /// Set when the codec begins to alert.
    bool pinEvent = false;

private:
    void Step(Samples rx, Samples tx);

    std::map<uint32_t, uint16_t> audioCodec;
    bool inReset = true, powered = true, alerting = false;
    Converter converter;
};

} // namespace sim
