// Building the frames that the analogue modem sends.
#include "pumps/pcm/frames.h"

#include "pumps/pcm/analysis/pad.h"
#include "signal/dsp/vector.h"

namespace {

constexpr uint16_t JA_CHECK_CONSTANT = 0x514E;
constexpr BitField JA_UPSTREAM_RATES{0, 19};

constexpr BitField V90_CP_TYPE{1, 1};
constexpr BitField V90_CP_RATE{2, 5};
constexpr BitField V90_UPSTREAM_RATES{17, 13}; ///< from 4800 bit/s up
constexpr BitField V92_CP_TYPE{1, 2};
constexpr BitField V92_CP_RATE{3, 5};
constexpr BitField SHAPING{8 + CP_SHAPING.shift, CP_SHAPING.width};
constexpr BitField A_LAW{16, 1};

/// The rate field counts bits to a data frame from here.
constexpr int CP_RATE_BASE = 20;
constexpr int CPT_RATE_BASE = 8;
/// With all six signs, this many bits in the magnitudes give 56000 bit/s, and so many give 28000.
constexpr int MOST_MODULUS_BITS = 36;
constexpr int FEWEST_MODULUS_BITS = 15;

constexpr int GAIN_OFFSET = 4;
constexpr int SHAPING_FILTER_OFFSET = 6;
/// a1, a2, b1 and b2 in Q6: the shaper is to keep power away from 0 and 4000 Hz.
constexpr std::array<uint8_t, 4> SHAPING_FILTER{0x40, 0xC0, 0x3F, 0xBF};

void Append(PcmFrame& frame, ConstBytes bytes)
{
    DspCopy(bytes, std::span{frame.bytes}.subspan(frame.length));
    frame.length += Count(bytes);
}

void AppendWord(PcmFrame& frame, uint32_t word)
{
    Append(frame, std::array{static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8)});
}

ConstBytes WholeWords(ConstBytes pattern, int bits)
{
    return pattern.first((bits + 15) / 16 * 2);
}

/// Spends on shaping the bits beyond the highest rate, and does without it where the lowest rate needs them.
int ShapingFor(int modulusBits, int wanted)
{
    if (modulusBits > MOST_MODULUS_BITS)
        return modulusBits - MOST_MODULUS_BITS;
    if (modulusBits <= FEWEST_MODULUS_BITS + 2)
        return std::clamp(modulusBits - FEWEST_MODULUS_BITS, 0, wanted);
    return wanted;
}

} // namespace

void V90CopyPhase2Block(const PcmDilDescriptor& request, PcmFrame& frame)
{
    Zero(frame);
    AppendWord(frame, request.segmentCount);
    AppendWord(frame, (request.signPatternBits - 1) | (request.trainingPatternBits - 1) << 8);
    Append(frame, WholeWords(request.signPattern, request.signPatternBits));
    Append(frame, WholeWords(request.trainingPattern, request.trainingPatternBits));
    Append(frame, request.segmentFrames);
    Append(frame, request.references);
    Append(frame, std::span{request.ucodes}.first(request.segmentCount));
    frame.length += frame.length % 2;
}

void V90AppendCheckWord(PcmFrame& ja)
{
    ja.bytes[0] += 2;
    AppendWord(ja, DspCrc16Update(ja.Body()) ^ JA_CHECK_CONSTANT);
}

void V92CopyPhase2Block(const PcmDilDescriptor& request, RateMask upstreamRates, PcmFrame& frame)
{
    V90CopyPhase2Block(request, frame);
    AppendWord(frame, upstreamRates);
    AppendWord(frame, JA_UPSTREAM_RATES.Of(upstreamRates) >> 16);
}

int PcmBuildCp(const PcmNetwork& network, const PcmConstellationPlan& plan, const CpRequest& request, PcmFrame& frame)
{
    Zero(frame);
    const PcmDesignResult design =
        PcmDesignMappingParameters(network, plan, request.goal, std::span{frame.bytes}.subspan(CP_MAPPING_OFFSET));
    frame.length = CP_MAPPING_OFFSET + design.bytes;

    const uint16_t gain = PcmReciprocalLevel(request.goal.dualMasks ? network.padValue : 0);
    frame.bytes[GAIN_OFFSET] = static_cast<uint8_t>(gain);
    frame.bytes[GAIN_OFFSET + 1] = static_cast<uint8_t>(gain >> 8);

    PcmFrameHead head{};
    head.Set(SHAPING, request.training ? request.shapingBits : ShapingFor(design.bits, request.shapingBits));
    const int frameBits = design.bits + PCM_INTERVALS - head.Get(SHAPING);
    const int rate = std::max(frameBits - (request.training ? CPT_RATE_BASE : CP_RATE_BASE), 0);
    head.Set(request.pcmUpstream ? V92_CP_TYPE : V90_CP_TYPE, !request.training);
    head.Set(request.pcmUpstream ? V92_CP_RATE : V90_CP_RATE, request.cleardown ? 0 : rate);
    head.Set(A_LAW, network.law == G711Law::A_LAW);
    if (!request.pcmUpstream)
        head.Set(V90_UPSTREAM_RATES, request.upstreamRates / RateBit(4800));
    if (head.Get(SHAPING) != 0) {
        head.Set(Jd::LOOKAHEAD, request.lookahead);
        DspCopy(SHAPING_FILTER, std::span{frame.bytes}.subspan(SHAPING_FILTER_OFFSET));
    }
    frame.SetHead(head);
    return design.bits;
}

int PcmCpRateField(const PcmFrame& cp, bool pcmUpstream)
{
    return cp.Head().Get(pcmUpstream ? V92_CP_RATE : V90_CP_RATE);
}

int PcmCpRateIndex(const PcmFrame& cp, bool pcmUpstream)
{
    return PcmCpRateField(cp, pcmUpstream) + CP_RATE_BASE;
}

PcmFrame V92SetFrameRateField(int value)
{
    PcmFrameHead head{};
    head.Set(Suv::IDENTIFIER, 1);
    head.Set(Suv::LEVEL, value);
    return {{head.bytes[0], head.bytes[1]}, Suv::BYTES};
}
