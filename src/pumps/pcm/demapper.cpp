// Sign decoding, modulus decoding and bit packing.
#include "pumps/pcm/demapper.h"

namespace {

/// Takes the shaper's inversions and the first differential coding off one shaping frame. The shaper's choice shows
/// in the first sign, which carries no data.
uint32_t Unshape(PcmSignDecoder& decoder, uint32_t signs, int width)
{
    static constexpr uint8_t INVERSIONS[] = {0x00, 0x3F, 0x2A, 0x15};
    static constexpr uint8_t NEXT_STATE[] = {0, 2, 2, 0};
    const int rule = decoder.trellisState + (signs & 1);
    const auto unmasked = static_cast<uint8_t>((signs ^ INVERSIONS[rule]) & (Bit(width) - 1));
    decoder.trellisState = NEXT_STATE[rule];
    const uint32_t difference = unmasked ^ decoder.previousUnmasked;
    decoder.previousUnmasked = unmasked;
    return difference;
}

} // namespace

uint32_t PcmDecodeSigns(PcmSignDecoder& decoder, uint32_t signs)
{
    if (decoder.dataBits == PCM_INTERVALS) {
        const uint32_t before = (signs << 1 | decoder.previous >> 5) & ALL_SIGNS;
        decoder.previous = static_cast<uint8_t>(signs);
        return signs ^ before;
    }

    // The odd signs of all shaping frames form a second differential chain.
    const int width = PCM_INTERVALS / (PCM_INTERVALS - decoder.dataBits);
    const int lastOdd = (width - 2) | 1;
    uint32_t data = 0;
    for (int first = 0, filled = 0; first < PCM_INTERVALS; first += width, filled += width - 1) {
        const uint32_t difference = Unshape(decoder, signs >> first, width);
        const uint32_t chain = (difference & 0x0A) << 2 | (decoder.previousDifference >> lastOdd & 1) << 1;
        data |= ((difference ^ chain) & (Bit(width) - 1)) >> 1 << filled;
        decoder.previousDifference = static_cast<uint8_t>(difference);
    }
    return data;
}

uint64_t PcmDecodeModulus(const PcmModuli& moduli, const PcmModuli& magnitudes)
{
    uint64_t number = 0;
    for (int interval = PCM_INTERVALS - 1; interval >= 0; --interval)
        number = (number + 1) * moduli[interval] - 1 - magnitudes[interval];
    return number;
}

uint32_t PcmPackFrameBits(std::span<const PcmPoint> frame)
{
    uint32_t signs = 0;
    for (int interval = 0; interval < PCM_INTERVALS; ++interval)
        signs |= uint32_t{(frame[interval] & POINT_NEGATIVE) != 0} << interval;
    return signs;
}

int PcmDemap(PcmDemapper& demapper, std::span<const PcmPoint> points, Bytes out)
{
    const uint64_t modulusMask = (uint64_t{1} << demapper.modulusBits) - 1;
    uint64_t bits = 0;
    int bitCount = 0;
    int bytes = 0;
    for (int frame = 0; !points.empty(); frame = (frame + 1) % BLOCK_FRAMES, points = points.subspan(PCM_INTERVALS)) {
        PcmModuli magnitudes;
        for (int interval = 0; interval < PCM_INTERVALS; ++interval) {
            const int magnitude = points[interval] & ~POINT_NEGATIVE;
            magnitudes[interval] = static_cast<uint8_t>(demapper.robbed[interval] ? magnitude / 3 : magnitude);
        }
        const uint64_t number = PcmDecodeModulus(demapper.moduli, magnitudes) & modulusMask;
        const uint64_t signData = PcmDecodeSigns(demapper.signs, PcmPackFrameBits(points));
        demapper.numbers[frame] = number;
        demapper.signData[frame] = static_cast<uint8_t>(signData);

        bits |= (number << demapper.signs.dataBits | signData) << bitCount;
        for (bitCount += demapper.FrameBits(); bitCount >= 8; bitCount -= 8, bits >>= 8)
            out[bytes++] = static_cast<uint8_t>(bits);
    }
    return bytes;
}
