// The bodies of the parameter frames of V.90 and V.92 (tables 12 to 16 and 20 to 31), without sync, start bits and CRC.
#pragma once

#include "base/modulation.h"
#include "pumps/pcm/analysis/data_decoder.h"
#include "pumps/pcm/analysis/dil.h"

/// The first four bytes of a frame, which is all of Jd and Jp.
struct PcmFrameHead {
    std::array<uint8_t, 4> bytes;

    constexpr uint32_t Bits() const { return std::bit_cast<uint32_t>(bytes); }
    constexpr bool Has(uint32_t flag) const { return Bits() & flag; }
    constexpr int Get(BitField field) const { return static_cast<int>(field.Of(Bits())); }
    constexpr void Set(BitField field, uint32_t value)
    {
        bytes = std::bit_cast<decltype(bytes)>(field.With(Bits(), value));
    }
};

/// In every frame of phase 4: it has seen the far end's.
constexpr BitField FRAME_ACKNOWLEDGE{15, 1};

namespace Jd {
constexpr BitField RATES{0, 23}; ///< from 28000 bit/s up
constexpr BitField STANDARD_RATES{0, 22};
constexpr uint32_t TRAIN_16_POINTS = Bit(28);
constexpr uint32_t RENEGOTIATE_16_POINTS = Bit(29);
constexpr BitField LOOKAHEAD{30, 2};
} // namespace Jd

namespace Jp {
constexpr BitField SAMPLING_SHIFT{0, 16}; ///< in 1/65536 of a symbol
constexpr uint32_t IDENTIFIER = Bit(28);
constexpr uint32_t TRAIN_8_LEVELS = Bit(29);
constexpr uint32_t RENEGOTIATE_8_LEVELS = Bit(30);
} // namespace Jp

namespace Suv {
constexpr int BYTES = 2;
constexpr BitField IDENTIFIER{0, 1};
constexpr BitField LEVEL{9, 5};
constexpr uint32_t SILENT_ROUND = Bit(14);
} // namespace Suv

/// Downstream rates are counted in bits to a data frame.
constexpr int LOWEST_DOWNSTREAM_INDEX = 21;

/// Without RATE_PCM.
constexpr RateMask DownstreamRateBit(int rateIndex)
{
    return Bit(3 + rateIndex - LOWEST_DOWNSTREAM_INDEX);
}

constexpr RateMask DOWNSTREAM_RATES = Jd::RATES.Mask() * DownstreamRateBit(LOWEST_DOWNSTREAM_INDEX);

struct PcmFrame {
    std::array<uint8_t, CP_MAPPING_OFFSET + MAX_MAPPING_BYTES> bytes;
    int length;

    ConstBytes Body() const { return std::span{bytes}.first(length); }
    PcmFrameHead Head() const { return {{bytes[0], bytes[1], bytes[2], bytes[3]}}; }
    void SetHead(const PcmFrameHead& head) { std::ranges::copy(head.bytes, bytes.begin()); }
    int ShapingBits() const { return static_cast<int>(CP_SHAPING.Of(bytes[1])); }

    void Acknowledge(bool on)
    {
        PcmFrameHead head = Head();
        head.Set(FRAME_ACKNOWLEDGE, on);
        SetHead(head);
    }
};

/// The body of Ja, up to the end of the DIL descriptor.
void V90CopyPhase2Block(const PcmDilDescriptor& request, PcmFrame& frame);
/// Marks a Ja as this modem's with a check word, which the digital modem takes for two more DIL segments.
void V90AppendCheckWord(PcmFrame& ja);
/// V.92's Ja, which goes on to offer the PCM upstream rates.
void V92CopyPhase2Block(const PcmDilDescriptor& request, RateMask upstreamRates, PcmFrame& frame);

/// What goes into a CP besides the constellations.
struct CpRequest {
    bool pcmUpstream; ///< V.92's layout, CPu
    bool training;    ///< CPt
    bool cleardown;
    int shapingBits;
    int lookahead;
    RateMask upstreamRates;
    PcmDesignGoal goal;
};

/// Designs the constellations and builds the frame. Returns K, the bits that the magnitudes of a data frame carry.
int PcmBuildCp(const PcmNetwork& network, const PcmConstellationPlan& plan, const CpRequest& request, PcmFrame& frame);

/// The rate field of a CP: 0 clears down.
int PcmCpRateField(const PcmFrame& cp, bool pcmUpstream);
/// The rate index that a CP, not a CPt, asks for.
int PcmCpRateIndex(const PcmFrame& cp, bool pcmUpstream);

/// SUVu.
PcmFrame V92SetFrameRateField(int value);
