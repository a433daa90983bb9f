// What the digital modem's procedure needs of its receiver, whichever way the upstream is modulated.
#pragma once

#include "base/hooks.h"
#include "base/modulation.h"
#include "sim/server/frames.h"

#include <optional>
#include <span>

namespace sim {

class Upstream {
public:
    virtual ~Upstream() = default;

    /// One block, without its echo. Data goes to the sink that the receiver was made with.
    virtual void Receive(std::span<const double> block) = 0;

    /// MP or CPd: what the caller is to send with, no faster than `maxBps`. The receiver then expects just that.
    virtual Words Parameters(int maxBps) = 0;
    /// The rate of the data that follows E.
    virtual RateMask Rate() const = 0;

    // Phase 3.
    std::optional<DilRequest> ja;
    bool jdAnswered = false; ///< by S or Su
    bool jpAnswered = false;
    bool dilEnded = false;
    std::optional<Constellations> cpt;

    /// One exchange of parameters. The procedure clears it when the next begins.
    struct Exchange {
        std::optional<Constellations> cp;
        bool suv = false;
        bool acknowledged = false;
        bool ended = false; ///< by E

        /// Once there is a CP. A caller that is clearing down may hang up before its acknowledgement is out.
        bool Settled() const { return acknowledged || ended || cp->frameBits == 0; }
    } exchange;

    // In data mode, until the procedure clears them.
    bool renegotiates = false;
    bool fastExchange = false;

    /// The next E is not followed by data.
    bool silentRound = false;

protected:
    void TakeCp(const Constellations& frame)
    {
        (frame.training ? cpt : exchange.cp) = frame;
        exchange.acknowledged |= frame.acknowledges;
    }
};

} // namespace sim
