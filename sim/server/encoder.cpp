#include "sim/server/encoder.h"

namespace sim {

unsigned Encoder::Take(Bits& bits)
{
    const bool bit = bits.front();
    bits.pop_front();
    return scrambler.Scramble(bit);
}

double Encoder::Weigh(Metric& metric, const int* ucodes, uint32_t signs, int count) const
{
    const auto [a1, a2, b1, b2] = cp.shapingFilter;
    double cost = 0;
    for (int i = 0; i < count; ++i) {
        const double x = G711Decode(law, G711Code(law, ucodes[i], signs >> i & 1));
        const double y = x - b1 * metric.x + a1 * metric.y;
        metric = {x, y, y - b2 * metric.y + a2 * metric.v};
        cost += metric.v * metric.v;
    }
    return cost;
}

uint32_t Encoder::ShapedSigns(uint32_t data, const std::array<int, DATA_FRAME>& ucodes)
{
    // From each state: leave the signs or invert them all; invert the even ones or the odd ones. The second rule of
    // each pair leads to state 1.
    constexpr uint32_t RULES[2][2] = {{0x00, 0x3F}, {0x15, 0x2A}};

    const int width = DATA_FRAME / cp.shapingBits;
    uint32_t signs = 0;
    for (int first = 0; first < DATA_FRAME; first += width) {
        for (int k = 1; k < width; ++k, data >>= 1) {
            const bool bit = k % 2 ? lastOddBit ^= data & 1 : data & 1;
            lastShapingFrame ^= bit << k;
        }
        const auto after = [&](int rule) { return (lastShapingFrame ^ RULES[shaperState][rule]) & ((1 << width) - 1); };
        Metric trials[] = {filter, filter};
        const double firstCost = Weigh(trials[0], &ucodes[first], after(0), width);
        const bool rule = Weigh(trials[1], &ucodes[first], after(1), width) < firstCost;
        signs |= after(rule) << first;
        filter = trials[rule];
        shaperState = rule;
    }
    return signs;
}

Encoder::Frame Encoder::Encode(Bits& bits)
{
    const int signBits = DATA_FRAME - cp.shapingBits;
    uint64_t number = 0;
    for (int i = 0; i < cp.frameBits; ++i)
        number |= uint64_t{Take(bits)} << i;
    const auto signData = uint32_t(number % (1 << signBits));
    number >>= signBits;

    std::array<int, DATA_FRAME> ucodes;
    for (int i = 0; i < DATA_FRAME; number /= cp.ucodes[i++].size())
        ucodes[i] = cp.ucodes[i][number % cp.ucodes[i].size()];

    uint32_t signs = 0;
    if (cp.shapingBits > 0)
        signs = ShapedSigns(signData, ucodes);
    else
        for (int i = 0; i < DATA_FRAME; ++i)
            signs |= (lastSign ^= signData >> i & 1) << i;

    Frame codes;
    for (int i = 0; i < DATA_FRAME; ++i)
        codes[i] = G711Code(law, ucodes[i], signs >> i & 1);
    return codes;
}

} // namespace sim
