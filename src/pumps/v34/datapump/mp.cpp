// MP sequences and seamless rate change frames.
#include "pumps/v34/datapump/mp.h"

#include "pumps/v34/datapump/training_signals.h"
#include "signal/dsp/vector.h"

namespace {

/// With their fill bits.
constexpr int TYPE_0_BITS = 88;
constexpr int TYPE_1_BITS = 188;
/// Zeros ahead of the first MP, lest the ones of TRN run into its sync and look like E.
constexpr int LEAD_IN_BITS = 4;

constexpr int RATE_CHANGE_BITS = 14;
constexpr int RATE_CHANGE_COPIES = AUX_BLOCK_BITS / RATE_CHANGE_BITS;
/// The type's two low bits are the block's markers, and say nothing more.
constexpr uint32_t MARKER_BITS = 3;

} // namespace

void V34Mp::SetPrecoding(const V34Precoding& coefficients)
{
    precoding = coefficients;
    words[0] |= MpField::TYPE_1;
    for (int k = 0; k < Count(precoding); ++k) {
        words[PRECODING_WORD + 2 * k] = precoding[k].re;
        words[PRECODING_WORD + 2 * k + 1] = precoding[k].im;
    }
}

V34DataFormat V34Mp::Format(int symbolRateIndex, int rateIndex) const
{
    return {.symbolRateIndex = symbolRateIndex,
            .rateIndex = rateIndex,
            .trellis = static_cast<V34Trellis>(Get(MpField::TRELLIS)),
            .nonlinear = Has(MpField::NONLINEAR),
            .shaping = Has(MpField::SHAPING),
            .precoding = precoding};
}

int V34PackMpFrame(ConstBytes fields, Bytes out)
{
    int count = 0;
    const auto put = [&](uint32_t bits, int width) {
        for (; width > 0; --width, bits >>= 1, ++count)
            out[count / 8] = static_cast<uint8_t>((count % 8 ? out[count / 8] : 0) | (bits & 1) << count % 8);
    };
    const auto putWord = [&](uint32_t word) { put(word << 1, FRAME_WORD_BITS); };

    put(UINT32_MAX, FRAME_SYNC_BITS);
    for (size_t i = 0; i < fields.size(); i += 2)
        putWord(fields[i] | fields[i + 1] << 8);
    putWord(DspCrc16Update(fields));
    put(0, 1);
    return count;
}

V34Mp V34ParseMp(ConstBytes frame, const V34Precoding& inForce)
{
    V34Mp mp{.precoding = inForce};
    for (int i = 0; i < mp.WordCount() && 2 * i + 1 < Count(frame); ++i)
        mp.words[i] = static_cast<uint16_t>(frame[2 * i] | frame[2 * i + 1] << 8);
    if (mp.Has(MpField::TYPE_1)) {
        const uint16_t* parts = &mp.words[V34Mp::PRECODING_WORD];
        for (int k = 0; k < Count(mp.precoding); ++k)
            mp.precoding[k] = Wrap16(parts[2 * k], parts[2 * k + 1]);
    }
    return mp;
}

void V34QueueMp(V34BitSource& source, const V34Mp& mp)
{
    std::array<uint8_t, (TYPE_1_BITS + 7) / 8> frame{};
    if (!mp.Has(MpField::ACKNOWLEDGE))
        V34TxLoadPattern(source, LEAD_IN_BITS, frame);
    V34PackMpFrame({reinterpret_cast<const uint8_t*>(mp.words.data()), 2 * static_cast<size_t>(mp.WordCount())}, frame);
    V34TxQueueSequence(source, mp.Has(MpField::TYPE_1) ? TYPE_1_BITS : TYPE_0_BITS, frame);
}

V34AuxBlock V34PackRateChange(uint32_t value)
{
    uint64_t bits = 0;
    for (int i = 0; i < RATE_CHANGE_COPIES; ++i)
        bits = bits << RATE_CHANGE_BITS | value;
    return V34AuxBlockOf(bits);
}

std::optional<uint32_t> V34ParseRateChange(ConstBytes frame)
{
    V34AuxBlock block;
    DspCopy(frame.first(AUX_BLOCK_BYTES), block);
    std::array<uint32_t, RATE_CHANGE_COPIES> copies;
    for (int i = 0; i < RATE_CHANGE_COPIES; ++i)
        copies[i] = static_cast<uint32_t>(V34AuxBlockBits(block) >> i * RATE_CHANGE_BITS) & (Bit(RATE_CHANGE_BITS) - 1);

    for (const uint32_t value : copies) {
        const uint32_t type = RateChange::TYPE.Of(value) | MARKER_BITS;
        if (std::ranges::count(copies, value) >= 3 && (type == RateChange::REQUEST || type == RateChange::UPDATE))
            return value;
    }
    return std::nullopt;
}
