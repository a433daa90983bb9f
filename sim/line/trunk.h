// A digital trunk from the subscriber's line card to a terminal inside the network, such as a provider's modem.
#pragma once

#include "sim/line/exchange.h"
#include "sim/line/g711.h"
#include "sim/line/station.h"

namespace sim {

struct TrunkSettings {
    Law law = Law::MU;
    /// A digital attenuator in the downstream direction, which re-encodes every sample.
    double padDb = 0;
    /// Bit n set: sample n of every six has its lowest bit forced to 1 for signalling, both ways.
    unsigned robbedBits = 0;
    /// The codec's low-pass filter, each way.
    bool lineCardFilters = true;
};

/// The short, quiet loop on which PCM modems work. The terminal hears the line card's hybrid as its near echo.
LineSettings PcmLoop();

/// Equipment on the trunk. It owns the clock and meets the call only as G.711 codes.
class DigitalTerminal {
public:
    virtual ~DigitalTerminal() = default;

    virtual void Answer() = 0;
    /// The caller has hung up.
    virtual void Release() = 0;
    /// One block each way during a call; false hangs up. `downstream` comes in silent and sounds LEAD_BLOCKS later.
    virtual bool Transfer(ConstBytes upstream, Bytes downstream) = 0;
};

/// Answers at once when its number is dialled, and keeps pace with the other subscribers by itself.
class Trunk : public Station {
public:
    Trunk(Exchange& exchange, const std::string& number, DigitalTerminal& equipment, const TrunkSettings& trunk = {});

    TrunkSettings settings;

private:
    void OnBlock(Samples rx, Samples tx) override;
    uint8_t Rob(uint8_t code, int position) const;

    DigitalTerminal& terminal;
    Biquad antiAliasing;
    Biquad smoothing;
};

} // namespace sim
