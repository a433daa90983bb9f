// The line side of the Pellask family of chips, with the codec registers that lead to it.
#pragma once

#include "sim/devices/pulse_dial.h"
#include "sim/line/jack.h"

#include <array>

namespace sim {

class LineSideModel {
public:
    /// What a codec register does; each chip has them at numbers of its own.
    enum class Role { STATUS, ACCESS, RESULT, TRIM, GAUGE, PULSE_CONTROL, PULSE_TIMING };

    explicit LineSideModel(Jack& socket) : jack(socket) {}

    uint16_t Read(Role role);
    void Write(Role role, uint16_t value);

    /// The loop closes only while the line side is awake.
    void SetHook(bool closed);
    /// Cuts the line side's power, which clears its registers.
    void Sleep();
    bool Awake() const { return awake; }
    /// Silences what cannot pass in the present state.
    void Gate(Samples rx, Samples tx) const;

    Jack& jack;
    uint8_t revision = 2;
    /// Another telephone on the line is off hook.
    bool extensionOffHook = false;
    /// The exchange's battery has gone.
    bool lineDead = false;
    /// How often the loop has closed.
    int seizures = 0;
    std::array<uint8_t, 64> registers{};

private:
    uint8_t Measure(size_t number) const;
    void UpdateLoop();

    bool awake = false, hook = false;
    uint16_t trim = 0, result = 0, pulseTiming = 0;
    /// When the access under way will have crossed the barrier.
    std::optional<Duration> accessDone;
    PulseDial dial{[this] { UpdateLoop(); }};
};

} // namespace sim
