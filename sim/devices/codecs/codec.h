// A modem codec as its AC-link or HD Audio link sees it: registers, GPIO pins and converters.
#pragma once

#include "sim/kernel/scheduler.h"
#include "sim/line/jack.h"

namespace sim {

class Codec {
public:
    Codec(Jack& socket, int kind) : jack(socket), chipKind(kind) {}
    virtual ~Codec() = default;

    virtual uint16_t Read(uint32_t index) = 0;
    virtual void Write(uint32_t index, uint16_t value) = 0;
    /// The GPIO pins also travel in every frame of the link.
    virtual uint16_t Pins() = 0;
    virtual void DrivePins(uint16_t value) = 0;
    /// A cold reset.
    virtual void Reset() = 0;

    /// Whether frames carry samples.
    virtual bool Converting() = 0;
    /// Whether a pin that is allowed to interrupt, or to wake the system, is active.
    virtual bool Alerting() = 0;
    /// Silences what cannot pass in the present state.
    virtual void Gate(Samples rx, Samples tx) = 0;

    Jack& jack;
    const int chipKind;
};

/// The gate of a plain line interface: on hook nothing leaves, and unless the caller-ID path is open nothing arrives
/// but the ringing voltage, whose frequency the core measures.
inline void GateByHook(const Jack& jack, bool callerIdPath, Samples rx, Samples tx)
{
    if (!jack.OffHook())
        std::ranges::fill(tx, 0);
    if (!jack.OffHook() && !callerIdPath && !jack.Ringing())
        std::ranges::fill(rx, 0);
}

} // namespace sim
