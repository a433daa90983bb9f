// The MP sequence (V.34 clause 10.1.3.9), and the frames that change the rates without leaving data mode.
#pragma once

#include "pumps/v34/datapump/bit_source.h"
#include "pumps/v34/datapump/frame_parameters.h"

#include <optional>

/// The RateMask bit of a data-rate index.
constexpr RateMask V34RateBit(int rateIndex)
{
    return Bit(4 + rateIndex);
}

/// The fields of V34Mp::words[0].
namespace MpField {
constexpr uint16_t TYPE_1 = Bit(0); ///< precoding coefficients follow
constexpr BitField CALL_TO_ANSWER_RATE{2, 4};
constexpr BitField ANSWER_TO_CALL_RATE{6, 4};
constexpr uint16_t AUX_CHANNEL = Bit(10);
constexpr BitField TRELLIS{11, 2};
constexpr uint16_t NONLINEAR = Bit(13);
constexpr uint16_t SHAPING = Bit(14);
constexpr uint16_t ACKNOWLEDGE = Bit(15);
} // namespace MpField

/// The words of an MP, without start bits and CRC. Its coding options are what it asks of the far transmitter.
struct V34Mp {
    static constexpr int RATES_WORD = 1;
    static constexpr int PRECODING_WORD = 2;
    static constexpr BitField RATES{0, V34_DATA_RATES};
    static constexpr uint16_t ASYMMETRIC = Bit(15);
    // In the last word, which the recommendation reserves.
    static constexpr uint16_t AUX_FRAMING = Bit(0);
    static constexpr uint16_t SEAMLESS = Bit(1);

    std::array<uint16_t, 9> words;
    V34Precoding precoding; ///< in force: an MP of type 0 leaves that of the one before

    constexpr bool Has(uint16_t flag) const { return words[0] & flag; }
    constexpr int Get(BitField field) const { return static_cast<int>(field.Of(words[0])); }
    constexpr int WordCount() const { return Has(MpField::TYPE_1) ? Count(words) : 3; }
    constexpr RateMask Rates() const { return RATES.Of(words[RATES_WORD]) * V34RateBit(1); }
    constexpr bool Asymmetric() const { return words[RATES_WORD] & ASYMMETRIC; }
    constexpr bool HasExtension(uint16_t flag) const { return words[WordCount() - 1] & flag; }

    /// Makes it an MP of type 1.
    void SetPrecoding(const V34Precoding& coefficients);

    /// The format that this MP asks for, without the auxiliary channel.
    V34DataFormat Format(int symbolRateIndex, int rateIndex) const;
};

/// Frames an even number of bytes as MP is framed, with sync, start bits, CRC and one zero of fill. Returns the bits
/// written; the rest of the last byte is zero.
int V34PackMpFrame(ConstBytes fields, Bytes out);

/// From the bytes of a FRAME event. `inForce` is the precoding of the far modem's previous MP.
V34Mp V34ParseMp(ConstBytes frame, const V34Precoding& inForce = {});

/// Repeats the MP from now on; an MP' first lets the current period end.
void V34QueueMp(V34BitSource& source, const V34Mp& mp);

/// The fields of a seamless rate change.
namespace RateChange {
constexpr BitField TYPE{0, 6};
constexpr BitField CALL_TO_ANSWER_RATE{6, 4};
constexpr BitField ANSWER_TO_CALL_RATE{10, 4};
constexpr uint32_t REQUEST = 3;
constexpr uint32_t UPDATE = 15;

constexpr bool IsUpdate(uint32_t value)
{
    return TYPE.Of(value) > REQUEST;
}
} // namespace RateChange

/// Four copies of the value.
V34AuxBlock V34PackRateChange(uint32_t value);

/// The value on which three copies agree, if it is a request or an update.
std::optional<uint32_t> V34ParseRateChange(ConstBytes frame);
