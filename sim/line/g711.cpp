#include "sim/line/g711.h"

#include <algorithm>
#include <bit>
#include <cstdlib>

namespace sim {
namespace {

constexpr int SIGN = 0x80;
constexpr int MU_BIAS = 132;

int Inversion(Law law)
{
    return law == Law::MU ? 0x7F : 0x55;
}

} // namespace

uint8_t G711Code(Law law, int magnitude, bool positive)
{
    return uint8_t((magnitude ^ Inversion(law)) | (positive ? SIGN : 0));
}

int G711Decode(Law law, uint8_t code)
{
    const int magnitude = (code & ~SIGN) ^ Inversion(law);
    const int segment = magnitude >> 4;
    const int step = magnitude & 15;
    int level = (2 * step + 33) << (segment + 2);
    if (law == Law::MU)
        level -= MU_BIAS;
    else if (segment == 0)
        level = 16 * step + 8;
    return code & SIGN ? level : -level;
}

uint8_t G711Encode(Law law, int linear)
{
    const int level = std::min(std::abs(linear) + (law == Law::MU ? MU_BIAS : 0), 32767);
    const int segment = std::max(0, int(std::bit_width(unsigned(level))) - 8);
    const int shift = law == Law::A && segment == 0 ? 4 : segment + 3;
    return G711Code(law, segment << 4 | (level >> shift & 15), linear >= 0);
}

} // namespace sim
