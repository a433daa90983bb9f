// The data-mode encoder.
#include "pumps/v34/datapump/encoder.h"

#include "signal/dsp/vector.h"

#include <bit>
#include <cstring>

namespace {

constexpr int GAIN_SHIFT = 9;
/// A mapping frame has at most 79 bits.
constexpr int MAX_FRAME_BYTES = 10;
/// An auxiliary block starts in the last data frame of one superframe and ends just before that of the next.
constexpr int BOUNDARIES_PER_UPDATE = 2;

/// The scrambled data bits of one mapping frame, in the order in which they are taken: those left over from the last
/// frame at the top of the first byte, then the fresh bytes, and zeros beyond them.
class FrameBits {
public:
    FrameBits(V34Encoder& owner, V34BitSource& source, int bits)
        : encoder(owner), position(BYTE_BITS - owner.spareBitCount)
    {
        bytes[0] = static_cast<uint8_t>(encoder.spareBits << position);
        const Bytes fresh = std::span{bytes}.subspan(1, (bits - encoder.spareBitCount + 7) / 8);
        end = BYTE_BITS * (1 + Count(fresh));
        const int ones = std::min(encoder.leadingOneBytes, Count(fresh));
        encoder.leadingOneBytes -= ones;
        DspFill(fresh.first(ones), 0xFF);
        if (ones < Count(fresh))
            V34TxFetchBits(source, fresh.subspan(ones));
        encoder.scrambler(fresh, fresh, encoder.scramblerState);
    }

    /// Fewer than eight bits are left, at the top of the last byte.
    ~FrameBits()
    {
        encoder.spareBitCount = end - position;
        encoder.spareBits =
            position < end ? static_cast<uint8_t>(bytes[position / BYTE_BITS] >> position % BYTE_BITS) : 0;
    }

    /// From the eight bytes from the one that the field starts in: a loop that fetched a byte at a time while too few
    /// bits were at hand took a branch that the fields' widths left to chance.
    uint32_t Take(int width)
    {
        uint64_t window;
        std::memcpy(&window, &bytes[position / BYTE_BITS], sizeof window);
        const auto field = static_cast<uint32_t>(window >> position % BYTE_BITS) & (Bit(width) - 1);
        position += width;
        return field;
    }

private:
    static constexpr int BYTE_BITS = 8;
    static_assert(std::endian::native == std::endian::little);

    V34Encoder& encoder;
    /// In bits from the start of the first byte; a field has at most 32.
    int position;
    int end;
    std::array<uint8_t, 1 + MAX_FRAME_BYTES + sizeof(uint64_t)> bytes{};
};

uint32_t TakeAuxBit(V34Encoder& encoder, V34BitSource& source)
{
    if (encoder.auxBitCount == 0) {
        encoder.auxBits = V34TxFetchAuxBits(source);
        encoder.auxBitCount = 8;
    }
    return encoder.auxBits >> (8 - encoder.auxBitCount--) & 1;
}

/// Rotates, precodes and trellis-codes the two points of a 4D symbol in place.
void V34PrecodeAndTrellis(V34Encoder& encoder, uint32_t iBits, unsigned syncBit, Points pair)
{
    const V34FrameParameters& frame = encoder.frame;
    const auto send = [&](Complex16& point, int quarters, Complex16 offset) {
        const Complex16 turned = V34Rotate(point, quarters);
        const Complex16 target = Wrap16(turned.re + offset.re, turned.im + offset.im);
        point = frame.precoderOn ? encoder.precoder.Advance(frame.precoding, target) : target;
        return V34Subset2D(target);
    };

    encoder.quadrant = (encoder.quadrant + (iBits >> 1)) & 3;
    const Complex16 firstOffset = encoder.precoder.Offset(frame.precoderStep);
    const int first = send(pair[0], encoder.quadrant, firstOffset);

    // The offsets may change the parity of the subsets, which the second rotation has to put right.
    const Complex16 secondOffset = encoder.precoder.Offset(frame.precoderStep);
    const int offsetParity = ((firstOffset.re + firstOffset.im) ^ (secondOffset.re + secondOffset.im)) >> 8;
    const int parity = (offsetParity ^ syncBit ^ encoder.trellisState) & 1;
    const int second = send(pair[1], encoder.quadrant + 2 * (iBits & 1) + parity, secondOffset);

    encoder.trellisState = V34StepTrellis(frame.trellisStates, encoder.trellisState, V34Subset4D(first, second));
}

void EncodeMappingFrame(V34Encoder& encoder, V34BitSource& source, Points symbols)
{
    const V34FrameParameters& frame = encoder.frame;
    const V34FrameLayout layout = V34LayoutAt(frame, encoder.position);
    const unsigned syncBits = V34SuperframeSyncBits(frame, encoder.position);
    FrameBits bits(encoder, source, layout.dataBits);

    const V34Rings rings = V34ShellMap(frame.rings, bits.Take(layout.shellBits));
    for (int j = 0; j < MAPPING_FRAME_PAIRS; ++j) {
        const uint32_t iBits = j == 0 && layout.auxBit
                                   ? TakeAuxBit(encoder, source) | bits.Take(layout.iBits[j] - 1) << 1
                                   : bits.Take(layout.iBits[j]);
        // Frames of fewer than 36 bits have no uncoded bits.
        for (const int i : {2 * j, 2 * j + 1})
            symbols[i] =
                V34PointOf(rings[i] << frame.uncodedBits | (frame.uncodedBits ? bits.Take(frame.uncodedBits) : 0));
        V34PrecodeAndTrellis(encoder, iBits, syncBits >> j, symbols.subspan(2 * j, 2));
    }
}

void FollowRateChange(V34Encoder& encoder, const V34BitSource& source)
{
    if (encoder.boundariesToSwitch == 0 && source.queuedBits == 0)
        encoder.boundariesToSwitch = BOUNDARIES_PER_UPDATE;
    if (encoder.position != 0 || encoder.boundariesToSwitch == 0 || --encoder.boundariesToSwitch != 0)
        return;
    encoder.frame.rateIndex = encoder.newRateIndex;
    encoder.newRateIndex = 0;
    V34ComputeFrameParameters(encoder.frame);
}

} // namespace

void V34ScaleParts(Points points, int16_t gain, int shift, bool rounding)
{
    const Samples parts = Interleaved(points);
    DspScaleSaturate16(parts, gain, shift, rounding, parts);
}

void V34ScaleForLine(const V34FrameParameters& frame, Points points)
{
    const Samples parts = Interleaved(points);
    V34ScaleParts(points, frame.outputGain, GAIN_SHIFT, false);
    if (frame.nonlinear) {
        V34NonlinearEncode(points);
        DspScaleShift16(parts, frame.nonlinearGain, GAIN_SHIFT, parts);
    }
}

void V34TxSetupDataFrame(V34Encoder& encoder, Role role, const V34DataFormat& format)
{
    encoder = {.scrambler = V34ScramblerOf(role)};
    V34SetFrameParameters(encoder.frame, format, 0);
    encoder.position = V34FirstPosition(encoder.frame);

    // B1's odd bits go first, so that the host's bytes stay whole. Zeros before them leave the scrambler at rest.
    const int ones = V34LeadingOnes(encoder.frame);
    encoder.leadingOneBytes = ones / 8;
    encoder.spareBitCount = ones % 8;
    auto first = static_cast<uint8_t>(0xFF00 >> encoder.spareBitCount);
    encoder.scrambler({&first, 1}, {&first, 1}, encoder.scramblerState);
    encoder.spareBits = first >> (8 - encoder.spareBitCount);
}

void V34TxDataBlock(V34Encoder& encoder, V34BitSource& source, Points symbols)
{
    // The frames are brought to the line's level together, as far as their gains hold: a rate change sets new ones.
    size_t scaled = 0;
    for (size_t done = 0; done < symbols.size();) {
        EncodeMappingFrame(encoder, source, symbols.subspan(done, MAPPING_FRAME_SYMBOLS));
        done += MAPPING_FRAME_SYMBOLS;
        encoder.position = V34NextPosition(encoder.frame, encoder.position);
        if (encoder.newRateIndex != 0) {
            V34ScaleForLine(encoder.frame, symbols.subspan(scaled, done - scaled));
            scaled = done;
            FollowRateChange(encoder, source);
        }
    }
    V34ScaleForLine(encoder.frame, symbols.subspan(scaled));
}
