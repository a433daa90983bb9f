// How the provider's modem behaves.
#pragma once

#include "sim/line/g711.h"

namespace sim {

/// A signal that the server can leave out, to show what the caller does without it.
enum class Withheld { NOTHING, SD, JD, JD_PRIME, R, MP };

struct ServerSettings {
    Law law = Law::MU;
    bool v92 = true;
    bool quickConnect = true;

    /// The length of TRN1d, by which callers tell makes of server apart. This one passes for a make that they trust
    /// with the fastest upstream.
    int trn1dSymbols = 16008;
    /// Bit k offers 28000 + 4000 k / 3 bit/s.
    uint32_t downstreamRates = (1 << 22) - 1;
    int maxUpstreamBps = 48000;
    /// Asks for training with 16 points or, with a PCM upstream, with 8 levels.
    bool denseTraining = false;

    // With a PCM upstream.
    uint16_t samplingShift = 0; ///< in 1/65536 of a sample
    bool silentRound = false;   ///< falls silent once before CPd
    bool extendE2u = false;

    Withheld withheld = Withheld::NOTHING;
};

} // namespace sim
