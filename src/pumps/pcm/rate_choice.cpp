// The choice of the downstream rate: the highest that the noise allows, then the widest spacing that still carries it.
// The search builds one CP at each transmit tick.
#include "pumps/pcm/control.h"

#include "base/core.h"
#include "signal/dsp/scalar.h"

namespace {

constexpr int LEAST_MARGIN = 64;
constexpr int GREATEST_MARGIN = UINT16_MAX;
constexpr int MOST_COUNTED_BITS = 39;
constexpr int HIGHEST_RATE_INDEX = 43;

int WantedShaping(const PcmPumpState& p)
{
    const auto shaping = static_cast<int>(PcmOption::SHAPING_BITS.Of(p.call.parameters.callFunction));
    if (shaping != 0)
        return shaping % Bit(CP_SHAPING.width);
    return p.variant->pcmUpstream ? p.profile.guess == DigitalModem::ROCKWELL : NeedsShaping(p.profile.guess);
}

/// The rate index that CP reaches with this spacing.
int RateAt(PcmPumpState& p, int margin)
{
    const int bits = PcmDesignCp(p, CpKind::DATA, margin);
    return std::min(bits, MOST_COUNTED_BITS) + PCM_INTERVALS - p.cpFrame.ShapingBits();
}

/// The least spacing that the decoder's error calls for.
int NoiseMargin(const PcmPumpState& p)
{
    const int32_t mse = p.downstream.decoder.mseAverage;
    const int fractionBits = mse < Q14_ONE ? 8 : 1;
    const int32_t rms = DspIntSqrt(static_cast<uint32_t>(mse) << 2 * fractionBits);
    const int32_t margin = RoundShift(rms * SPACING_SCALE / std::max(p.levelScale, 1), fractionBits);
    return std::clamp(std::min(margin, GREATEST_MARGIN) * p.network.marginScale >> 12, LEAST_MARGIN, GREATEST_MARGIN);
}

RateMask AllowedRates(const PcmPumpState& p)
{
    const auto& excluded = p.supervision.excludeMasks;
    const RateMask allowed = p.remoteRates & p.call.parameters.pcmRateMask & ~(excluded[0] & excluded[1] & excluded[2]);
    return p.receiverMode.reduced ? allowed & REDUCED_MODE_RATES : allowed;
}

void GiveUp(PcmPumpState& p)
{
    if (p.supervision.dataModeReached || p.call.shortPhase2)
        PcmRetrain(p);
    else
        PcmRaiseException(p, p.variant->noUsableRate);
}

void Finish(PcmPumpState& p)
{
    CoreTrace(Trace::CP_FRAME, p.cpFrame.Body());
    p.tx.handler = nullptr;
}

/// The spacing cannot be set finely enough to give the rate exactly, so surplus points are dropped.
void TrimToTarget(PcmPumpState& p)
{
    PcmDesignCp(p, CpKind::DATA, p.cpMarginLow, p.cpTarget - PCM_INTERVALS + WantedShaping(p));
    Finish(p);
}

void Bisect(PcmPumpState& p)
{
    const int middle = (p.cpMarginLow + p.cpMarginHigh) / 2;
    const int rate = RateAt(p, middle);
    if (middle != p.cpMarginLow)
        (rate < p.cpTarget ? p.cpMarginHigh : p.cpMarginLow) = middle;
    else if (rate < p.cpTarget)
        GiveUp(p);
    else if (rate > p.cpTarget)
        p.tx.handler = TrimToTarget;
    else
        Finish(p);
}

void SearchUpperMargin(PcmPumpState& p)
{
    if (RateAt(p, p.cpMarginHigh) < p.cpTarget || p.cpMarginHigh == GREATEST_MARGIN)
        p.tx.handler = Bisect;
    else
        p.cpMarginHigh = std::min(2 * p.cpMarginHigh, GREATEST_MARGIN);
}

} // namespace

int PcmDesignCp(PcmPumpState& p, CpKind kind, int margin, int forcedBits)
{
    const CpRequest request{
        .pcmUpstream = p.variant->pcmUpstream,
        .training = kind == CpKind::TRAINING,
        .cleardown = p.flags.cleardownRequest,
        .shapingBits = WantedShaping(p),
        .lookahead = p.jdCopy.Get(Jd::LOOKAHEAD),
        .upstreamRates = p.localUpstreamRates,
        .goal = {.powerIndex = p.designLevel - (p.padPresent ? 2 * p.network.padValue : 0),
                 .minDistance = margin,
                 .forcedBits = forcedBits,
                 .dualMasks = p.padCompensation},
    };
    return PcmBuildCp(p.network, p.plan, request, request.training ? p.cptFrame : p.cpFrame);
}

void PcmChooseRate(PcmPumpState& p)
{
    if (!p.tx.Expired())
        return;
    PcmReportSnr();
    const int margin = NoiseMargin(p);
    const int reachable = std::min(RateAt(p, margin), HIGHEST_RATE_INDEX);
    const RateMask allowed = AllowedRates(p);
    if (allowed == 0 || reachable <= LOWEST_DOWNSTREAM_INDEX)
        return GiveUp(p);

    const int lowestBit = std::countr_zero(DownstreamRateBit(LOWEST_DOWNSTREAM_INDEX));
    if (const RateMask within = allowed & (2 * DownstreamRateBit(reachable) - 1)) {
        p.cpTarget = LOWEST_DOWNSTREAM_INDEX + static_cast<int>(std::bit_width(within)) - 1 - lowestBit;
        p.cpMarginLow = margin;
        p.cpMarginHigh = std::min(2 * margin, GREATEST_MARGIN);
    } else {
        // Only higher rates are allowed: try the lowest of them with up to a quarter less spacing.
        p.cpTarget = LOWEST_DOWNSTREAM_INDEX + std::countr_zero(allowed) - lowestBit;
        p.cpMarginLow = std::max(margin - margin / 4, LEAST_MARGIN);
        p.cpMarginHigh = margin;
    }
    p.tx.handler = SearchUpperMargin;
}
