// The inverse of the PCM upstream's trellis encoder, mapper and modulus encoder (V.92 clause 6.4).
#pragma once

#include "sim/server/frames.h"

#include <optional>

namespace sim {

class PcmDecoder {
public:
    /// A number for each position of a data frame.
    using Frame = std::array<int, UPSTREAM_FRAME>;

    PcmDecoder(const Frame& positionModuli, int bitsPerFrame) : moduli(positionModuli), frameBits(bitsPerFrame) {}

    /// Takes the next value, on the scale of the points' indices. Now and then gives the digits of an earlier frame.
    std::optional<Frame> Take(double index);

    /// Frames must come in order.
    std::vector<bool> BitsOf(const Frame& digits);

private:
    static constexpr int STATES = 16;

    struct Branch {
        int from;
        std::array<int, 4> indices;
    };

    void Advance();
    Frame Release();

    Frame moduli;
    int frameBits;
    std::vector<double> pending;
    std::array<double, STATES> costs{};
    std::deque<std::array<Branch, STATES>> steps;
    bool inverted = false;
};

} // namespace sim
