// The Pellask codec, which has the same registers on AC'97 and on HD Audio.
#pragma once

#include "sim/devices/codecs/codec.h"
#include "sim/devices/line_side.h"
#include "sim/devices/register_file.h"

namespace sim {

class Pellask : public Codec {
public:
    enum class Link { AC97, HD_AUDIO };

    Pellask(Jack& socket, Link linkKind);

    uint16_t Read(uint32_t index) override;
    void Write(uint32_t index, uint16_t value) override;
    uint16_t Pins() override;
    void DrivePins(uint16_t value) override;
    void Reset() override;
    bool Converting() override { return lineSide.Awake(); }
    bool Alerting() override;
    void Gate(Samples rx, Samples tx) override { lineSide.Gate(rx, tx); }

    LineSideModel lineSide;

private:
    bool OnOtherPage(uint32_t index);

    const Link link;
    RegisterFile registers;
};

} // namespace sim
