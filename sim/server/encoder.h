// The digital modem's encoder (V.90 clause 5.4): scrambler, modulus encoder, and sign coding with spectral shaping.
#pragma once

#include "sim/line/g711.h"
#include "sim/server/frames.h"

namespace sim {

class Encoder {
public:
    using Frame = std::array<uint8_t, DATA_FRAME>;

    Encoder(Law coding, const Constellations& asked) : law(coding), cp(asked) {}

    int FrameBits() const { return cp.frameBits; }
    /// The largest Ucode of an interval.
    int Top(int interval) const { return cp.ucodes[interval].front(); }

    /// Takes FrameBits() bits from the front of `bits`.
    Frame Encode(Bits& bits);

private:
    /// What the shaper tries to keep small, through the filter that CP describes.
    struct Metric {
        double x = 0, y = 0, v = 0;
    };

    unsigned Take(Bits& bits);
    uint32_t ShapedSigns(uint32_t data, const std::array<int, DATA_FRAME>& ucodes);
    double Weigh(Metric& metric, const int* ucodes, uint32_t signs, int count) const;

    Law law;
    Constellations cp;
    DownstreamScrambler scrambler;
    bool lastSign = false;
    bool lastOddBit = false;
    uint32_t lastShapingFrame = 0;
    bool shaperState = false;
    Metric filter;
};

} // namespace sim
