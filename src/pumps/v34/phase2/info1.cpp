// INFO1c carries the calling modem's view of every symbol rate; INFO1a the answering modem's choice among them.
#include "base/core.h"
#include "base/settings.h"
#include "pumps/manager/events.h"
#include "pumps/manager/manager.h"
#include "pumps/pcm/line_data.h"
#include "pumps/v34/phase2/info.h"

namespace {

// Both frames begin alike.
constexpr BitField POWER_REDUCTION{0, 3};
constexpr BitField ADDITIONAL_POWER_REDUCTION{3, 3};
constexpr BitField MD_LENGTH{6, 7};
constexpr int MD_UNIT = 35 * 16; // 1/16 ms

/// The settings asked of a transmitter. INFO1c has one group for each symbol rate, INFO1a only the first.
struct GroupFields {
    BitField highCarrier, preEmphasis, maxRate;
};

constexpr GroupFields Group(int index)
{
    const int start = 13 + 9 * index;
    return {{start, 1}, {start + 1, 4}, {start + 5, 4}};
}

constexpr BitField INFO1C_FREQUENCY_OFFSET{67, 10};
/// 3429 baud has only one carrier, so V.92 takes that bit.
constexpr BitField INFO1C_PCM_UPSTREAM = Group(SYMBOL_RATE_3429).highCarrier;

constexpr BitField ANSWER_TO_CALL_RATE{22, 3};
constexpr BitField CALL_TO_ANSWER_RATE{25, 3};
constexpr BitField INFO1A_FREQUENCY_OFFSET{28, 10};

// INFO1a when it chooses PCM.
constexpr BitField TRAINING_UCODE{13, 7};
constexpr BitField UPSTREAM_HIGH_CARRIER{21, 1};
constexpr BitField FILTER_SECTIONS{0, 2};
constexpr BitField TOTAL_FILTER_LENGTH{2, 2};
constexpr BitField SECTION_FILTER_LENGTH{4, 2};
constexpr uint32_t ALL_FILTER_SECTIONS = 3;
constexpr int32_t FIXED_FILTER_SECTIONS = 9;

// The frequency offset goes in steps of 0.02 Hz.
constexpr int OFFSET_STEPS_PER_HZ = 50;
constexpr int OFFSET_UNKNOWN = -512;

constexpr int INFO1A_LEADING_ZEROS = 9;
constexpr int INFO1C_LONG_PREAMBLE_BITS = 112;

constexpr int MAX_RATE_DEFICIT = 2;
constexpr int TRACED_RECORD_WORDS = 39;

uint32_t EncodeOffset(int offset)
{
    const int steps = offset * OFFSET_STEPS_PER_HZ / 256;
    return Abs(steps) < -OFFSET_UNKNOWN ? steps : OFFSET_UNKNOWN;
}

int16_t DecodeOffset(uint32_t field)
{
    const int steps = static_cast<int32_t>(field << 22) >> 22;
    return Wrap16(steps == OFFSET_UNKNOWN ? 0 : steps * 256 / OFFSET_STEPS_PER_HZ);
}

void PutGroup(InfoPayload& info, int index, const SymbolRateProjection& settings)
{
    info.Put(Group(index).highCarrier, settings.highCarrier);
    info.Put(Group(index).preEmphasis, settings.preEmphasis);
    info.Put(Group(index).maxRate, settings.maxRate);
}

SymbolRateProjection GetGroup(const InfoPayload& info, int index)
{
    return {.preEmphasis = Wrap16(info.Get(Group(index).preEmphasis)),
            .highCarrier = Wrap16(info.Get(Group(index).highCarrier)),
            .maxRate = Wrap16(std::min<int>(info.Get(Group(index).maxRate), V34_DATA_RATES))};
}

void SetTransmitter(TrainingRecord& record, int symbolRate, const SymbolRateProjection& settings)
{
    record.txSymbolRate = Wrap16(symbolRate);
    record.txHighCarrier = settings.highCarrier;
    record.txPreEmphasis = settings.preEmphasis;
    record.txMaxRate = settings.maxRate;
}

void SetReceiver(TrainingRecord& record, int symbolRate, const SymbolRateProjection& settings)
{
    record.rxSymbolRate = Wrap16(symbolRate);
    record.rxHighCarrier = settings.highCarrier;
    record.rxPreEmphasis = settings.preEmphasis;
    record.rxMaxRate = settings.maxRate;
}

void PutPowerReductions(InfoPayload& info, const TrainingRecord& record)
{
    info.Put(POWER_REDUCTION, record.powerReduction);
    info.Put(ADDITIONAL_POWER_REDUCTION, record.additionalPowerReduction);
}

void DecodeCommonFields(TrainingRecord& record, const InfoPayload& info, BitField frequencyOffset)
{
    DpReportMeasurement(Measurement::ROUND_TRIP_DELAY, record.roundTripDelay);
    record.txPowerReduction = Wrap16(info.Get(POWER_REDUCTION));
    record.txAdditionalPowerReduction = Wrap16(info.Get(ADDITIONAL_POWER_REDUCTION));
    record.remoteMdLength = static_cast<int32_t>(info.Get(MD_LENGTH)) * MD_UNIT;
    record.remoteFrequencyOffset = DecodeOffset(info.Get(frequencyOffset));
}

/// Withdraws from this modem's own wishes whatever one of the two modems cannot do.
void KeepToSharedCapabilities(const V34Phase2State& p)
{
    TrainingRecord& record = *p.record;
    for (int symbolRate = 0; symbolRate < V34_SYMBOL_RATES; ++symbolRate) {
        if (!V34SymbolRateShared(p, symbolRate))
            record.projections[symbolRate].maxRate = 0;
    }
    if (!V34RemoteReducesPower(record))
        record.powerReduction = record.additionalPowerReduction = 0;
    if (p.mode != Modulation::V92 || (CtlGetCapabilityMask() & V92Withheld::PCM_UPSTREAM))
        record.pcmUpstream = false;
}

/// A wider band that promises clearly less than a narrower one is being cut by the line's edges.
void DropInferiorSymbolRates(SymbolRateProjections& projections)
{
    int16_t best = 0;
    for (SymbolRateProjection& projection : projections) {
        best = std::max(best, projection.maxRate);
        if (projection.maxRate < best - MAX_RATE_DEFICIT)
            projection.maxRate = 0;
    }
}

InfoPayload V34BuildInfo1c(const V34Phase2State& p)
{
    TrainingRecord& record = *p.record;
    KeepToSharedCapabilities(p);
    DropInferiorSymbolRates(record.projections);

    InfoPayload info{.length = INFO1C_BITS};
    PutPowerReductions(info, record);
    for (int symbolRate = 0; symbolRate < V34_SYMBOL_RATES; ++symbolRate)
        PutGroup(info, symbolRate, record.projections[symbolRate]);
    if (p.mode == Modulation::V92)
        info.Put(INFO1C_PCM_UPSTREAM, record.pcmUpstream);
    info.Put(INFO1C_FREQUENCY_OFFSET, EncodeOffset(record.frequencyOffset));
    return info;
}

InfoPayload V34BuildInfo1a(const TrainingRecord& record)
{
    InfoPayload info{.length = INFO1A_BITS};
    info.Put(ANSWER_TO_CALL_RATE, record.txSymbolRate);
    info.Put(CALL_TO_ANSWER_RATE, record.rxSymbolRate);
    info.Put(INFO1A_FREQUENCY_OFFSET, EncodeOffset(record.frequencyOffset));
    if (record.rxSymbolRate != SYMBOL_RATE_PCM) {
        PutPowerReductions(info, record);
        PutGroup(info, 0, record.projections[record.rxSymbolRate]);
        return info;
    }

    info.Put(TRAINING_UCODE, record.pcmFrameCode);
    // Quick connect has no INFO1c, so the digital modem must be told which carrier it once asked for.
    if (record.quickConnect && (PumpManager().mask & Modulation::V92))
        info.Put(UPSTREAM_HIGH_CARRIER, record.txHighCarrier);
    if (record.pcmUpstream) {
        info.Put(FILTER_SECTIONS, ALL_FILTER_SECTIONS);
        info.Put(INFO1A_FREQUENCY_OFFSET, ~0u);
    }
    return info;
}

/// The symbol rate from `lowest` to `highest` with the best score; the higher one of equals.
int BestSymbolRate(int lowest, int highest, auto score)
{
    int best = highest;
    for (int symbolRate = highest - 1; symbolRate >= lowest; --symbolRate) {
        if (score(symbolRate) > score(best))
            best = symbolRate;
    }
    return best;
}

int16_t ChooseBandEdgeCorrector(const V34Phase2State& p)
{
    const int metric = V34Phase2BandEdge(p.toneSnr);
    const bool correct = metric > p.bandEdgeThreshold;
    DpReportMeasurement(Measurement::BAND_EDGE_METRIC, metric);
    DpReportMeasurement(Measurement::BAND_EDGE_CORRECTOR, correct);
    return correct;
}

void ChoosePcm(const V34Phase2State& p, const SymbolRateProjections& remote)
{
    TrainingRecord& record = *p.record;
    if (record.pcmUpstream) {
        record.txSymbolRate = SYMBOL_RATE_PCM;
    } else {
        const int highest = V90RemoteReceives3429(record) ? SYMBOL_RATE_3429 : SYMBOL_RATE_3200;
        const int upstream = BestSymbolRate(SYMBOL_RATE_3000, highest, [&](int s) { return remote[s].maxRate; });
        SetTransmitter(record, upstream, remote[upstream]);
    }
    const int16_t corrector = record.quickConnect ? record.rxPreEmphasis : ChooseBandEdgeCorrector(p);
    SetReceiver(record, SYMBOL_RATE_PCM, {.preEmphasis = corrector});
    V90DecodeDigitalInfo0(record);
}

void ChooseV34(TrainingRecord& record, const SymbolRateProjections& remote)
{
    const auto slowerWay = [&](int s) { return std::min(record.projections[s].maxRate, remote[s].maxRate); };
    const int best = BestSymbolRate(SYMBOL_RATE_2400, SYMBOL_RATE_3429, slowerWay);
    const int symbolRate = slowerWay(best) > 0 ? best : SYMBOL_RATE_2400;
    SetTransmitter(record, symbolRate, remote[symbolRate]);
    SetReceiver(record, symbolRate, record.projections[symbolRate]);
    record.pcmUpstream = false;
}

void TraceTrainingRecord(const TrainingRecord& record)
{
    static_assert(sizeof record >= TRACED_RECORD_WORDS * sizeof(int16_t));
    CoreTrace(Trace::TRAINING_RECORD, TRACED_RECORD_WORDS, &record);
}

} // namespace

void V34QueueInfo1(V34Phase2State& p, Preamble preamble)
{
    TxBitQueue& bits = p.transmitter.bits;
    if (!p.Calling())
        V34Phase2AppendTxBits(bits, INFO1A_LEADING_ZEROS, 0);
    else if (preamble == Preamble::LONG)
        V34Phase2QueueAlternations(bits, INFO1C_LONG_PREAMBLE_BITS);
    else
        V34Phase2AppendTxBits(bits, 1, 0);
    V34Phase2QueueFrame(bits, p.Calling() ? V34BuildInfo1c(p) : V34BuildInfo1a(*p.record));
}

bool V34Info1cValid(const InfoPayload& info1c)
{
    for (int symbolRate = 0; symbolRate < V34_SYMBOL_RATES; ++symbolRate) {
        if (GetGroup(info1c, symbolRate).preEmphasis >= V34_PRE_EMPHASIS_FILTERS)
            return false;
    }
    return true;
}

bool V34Info1aValid(const V34Phase2State& p, const InfoPayload& info1a)
{
    const auto answererSends = static_cast<int>(info1a.Get(ANSWER_TO_CALL_RATE));
    const auto callerSends = static_cast<int>(info1a.Get(CALL_TO_ANSWER_RATE));
    if (callerSends == SYMBOL_RATE_PCM && p.Pcm())
        return answererSends < V34_SYMBOL_RATES || (answererSends == SYMBOL_RATE_PCM && p.mode == Modulation::V92);
    return answererSends < V34_SYMBOL_RATES && callerSends < V34_SYMBOL_RATES &&
           GetGroup(info1a, 0).preEmphasis < V34_PRE_EMPHASIS_FILTERS;
}

void V34DecodeInfo1c(V34Phase2State& p, const InfoPayload& info1c)
{
    TrainingRecord& record = *p.record;
    if (p.Pcm())
        std::ranges::copy(info1c.words, StoredLineData().info1cWork.begin());
    DecodeCommonFields(record, info1c, INFO1C_FREQUENCY_OFFSET);
    KeepToSharedCapabilities(p);
    record.pcmUpstream = record.pcmUpstream && info1c.Get(INFO1C_PCM_UPSTREAM);

    SymbolRateProjections remote;
    for (int symbolRate = 0; symbolRate < V34_SYMBOL_RATES; ++symbolRate) {
        remote[symbolRate] = GetGroup(info1c, symbolRate);
        if (!V34SymbolRateShared(p, symbolRate))
            remote[symbolRate].maxRate = 0;
    }
    if (p.Pcm() && record.digitalConnection)
        ChoosePcm(p, remote);
    else
        ChooseV34(record, remote);
    TraceTrainingRecord(record);
}

void V34DecodeInfo1a(V34Phase2State& p, const InfoPayload& info1a)
{
    TrainingRecord& record = *p.record;
    DecodeCommonFields(record, info1a, INFO1A_FREQUENCY_OFFSET);

    const auto sending = static_cast<int>(info1a.Get(CALL_TO_ANSWER_RATE));
    if (sending == SYMBOL_RATE_PCM) {
        SetTransmitter(record, sending, {});
        record.txPowerReduction = record.txAdditionalPowerReduction = 0;
        record.pcmFrameCode = static_cast<uint8_t>(info1a.Get(TRAINING_UCODE));
        V90DescribeOwnSide(p);
    } else {
        SetTransmitter(record, sending, GetGroup(info1a, 0));
    }

    const auto receiving = static_cast<int>(info1a.Get(ANSWER_TO_CALL_RATE));
    record.pcmUpstream = receiving == SYMBOL_RATE_PCM;
    SetReceiver(record, receiving, record.pcmUpstream ? SymbolRateProjection{} : record.projections[receiving]);
    if (record.pcmUpstream) {
        record.pcmExtFlags = FIXED_FILTER_SECTIONS | static_cast<int32_t>(info1a.Get(FILTER_SECTIONS)) << 1;
        record.pcmExtValueA = 128 + 64 * static_cast<int32_t>(info1a.Get(SECTION_FILTER_LENGTH));
        record.pcmExtValueB = 192 + 64 * static_cast<int32_t>(info1a.Get(TOTAL_FILTER_LENGTH));
    }
    TraceTrainingRecord(record);
}
