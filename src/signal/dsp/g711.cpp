// G.711 companding.
#include "signal/dsp/g711.h"

#include "signal/dsp/fixed_point.h"

#include <bit>

namespace {

// A codeword before its line inversion.
constexpr uint32_t NEGATIVE = Bit(7);
constexpr BitField SEGMENT{4, 3};
constexpr BitField MANTISSA{0, 4};

constexpr uint32_t MU_LAW_INVERSION = 0xFF;
constexpr uint32_t A_LAW_INVERSION = 0xD5;
constexpr int MU_LAW_BIAS = 33;
constexpr int MU_LAW_LIMIT = 8191;
constexpr int A_LAW_LIMIT = 4095;

uint32_t Compress(uint32_t magnitude, int segment, int mantissaShift)
{
    return SEGMENT.Placed(segment) | MANTISSA.Placed(magnitude >> mantissaShift);
}

} // namespace

uint8_t DspEncodeG711(G711Law law, Sample x)
{
    const uint32_t sign = x < 0 ? NEGATIVE : 0;
    if (law == G711Law::MU_LAW) {
        const uint32_t magnitude = std::min(Abs(x >> 2) + MU_LAW_BIAS, MU_LAW_LIMIT);
        const int segment = static_cast<int>(std::bit_width(magnitude >> 6));
        return static_cast<uint8_t>((sign | Compress(magnitude, segment, segment + 1)) ^ MU_LAW_INVERSION);
    }
    const uint32_t magnitude = std::min(Abs(x >> 3), A_LAW_LIMIT);
    const int segment = static_cast<int>(std::bit_width(magnitude >> 5));
    return static_cast<uint8_t>((sign | Compress(magnitude, segment, std::max(segment, 1))) ^ A_LAW_INVERSION);
}

Sample DspDecodeG711(G711Law law, uint8_t code)
{
    const uint32_t plain = code ^ (law == G711Law::MU_LAW ? MU_LAW_INVERSION : A_LAW_INVERSION);
    const int segment = static_cast<int>(SEGMENT.Of(plain));
    const int middle = 2 * static_cast<int>(MANTISSA.Of(plain)) + 1;
    const int magnitude = law == G711Law::MU_LAW ? (((32 + middle) << segment) - MU_LAW_BIAS) << 2
                                                 : (segment == 0 ? middle : (32 + middle) << (segment - 1)) << 3;
    return Wrap16(plain & NEGATIVE ? -magnitude : magnitude);
}

void DspEncodeG711(G711Law law, ConstSamples x, Bytes out)
{
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = DspEncodeG711(law, x[i]);
}

void DspDecodeG711(G711Law law, ConstBytes codes, Samples out)
{
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = DspDecodeG711(law, codes[i]);
}
