// The codecs whose hook and ring detector are GPIO pins: Jarnell and Si3038 on AC'97, Jarnell and Falburn on HD Audio.
#pragma once

#include "sim/devices/codecs/codec.h"
#include "sim/devices/register_file.h"

namespace sim {

class GpioCodec : public Codec {
public:
    enum class Kind { JARNELL, SI3038, JARNELL_HDA, FALBURN };

    GpioCodec(Jack& socket, Kind codecKind);

    uint16_t Read(uint32_t index) override;
    void Write(uint32_t index, uint16_t value) override;
    uint16_t Pins() override;
    void DrivePins(uint16_t value) override;
    void Reset() override;
    bool Converting() override;
    bool Alerting() override;
    void Gate(Samples rx, Samples tx) override;

    /// The exchange's battery has gone.
    bool lineDead = false;

private:
    struct Layout;

    bool OnHdAudio() const { return kind == Kind::JARNELL_HDA || kind == Kind::FALBURN; }
    uint16_t ReadIdentity(uint32_t index, uint16_t stored) const;
    void UpdateLoop();

    const Kind kind;
    const Layout& layout;
    RegisterFile registers;
    uint16_t outputs = 0;
    bool ringLatched = false;
};

} // namespace sim
