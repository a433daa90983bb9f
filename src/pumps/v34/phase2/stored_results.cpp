// Phase 2's share of the stored line data: what quick connect uses in place of line probing and INFO1c.
#include "base/settings.h"
#include "pumps/pcm/line_data.h"
#include "pumps/v34/phase2/info.h"

#include <bit>

namespace {

constexpr bool InRange(int value, int limit)
{
    return value >= 0 && value < limit;
}

/// The check word of a stored record says only that it was stored whole.
bool Sound(const SymbolRateProjections& projections, const V92LineData& data)
{
    const auto sound = [](const SymbolRateProjection& projection) {
        return InRange(projection.preEmphasis, V34_PRE_EMPHASIS_FILTERS) && InRange(projection.highCarrier, 2) &&
               InRange(projection.maxRate, V34_DATA_RATES + 1);
    };
    return std::ranges::all_of(projections, sound) && InRange(data.phase2ShortA, V34_PRE_EMPHASIS_FILTERS) &&
           V34Info1cValid(V92StoredInfo1c(data));
}

} // namespace

bool V92ShortPhase2Allowed(const PumpStartParameters& parameters)
{
    return !(parameters.startOptions & StartOption::NO_SHORT_PHASE2) &&
           !(CtlGetCapabilityMask() & V92Withheld::SHORT_PHASE2) && StoredLineData().valid;
}

void V92SavePhase2Data(const TrainingRecord& record, V92LineData& data)
{
    data.phase2Word = record.qcLevel;
    data.phase2Byte = record.remoteBit27Clear;
    data.symbolRateRecords = std::bit_cast<decltype(data.symbolRateRecords)>(record.projections);
    data.phase2Values = {record.frequencyOffset,          record.timingOffset,          record.powerReduction,
                         record.additionalPowerReduction, Wrap16(record.precursorSpan), Wrap16(record.responseSpan)};
    data.phase2Bytes = {record.probeDone, record.digitalConnection, record.robbedBits};
    data.phase2Int = record.notchFrequency;
    data.phase2ShortA = record.rxPreEmphasis;
    data.phase2ShortB = record.rxLevelDb;
    data.info1cCopy = data.info1cWork;
}

bool V92RestorePhase2Data(TrainingRecord& record, const V92LineData& data)
{
    const auto projections = std::bit_cast<SymbolRateProjections>(data.symbolRateRecords);
    if (!data.valid || !Sound(projections, data))
        return false;

    const auto [frequency, timing, reduction, additionalReduction, precursor, response] = data.phase2Values;
    record.projections = projections;
    record.frequencyOffset = frequency;
    record.timingOffset = timing;
    record.powerReduction = reduction;
    record.additionalPowerReduction = additionalReduction;
    record.precursorSpan = precursor;
    record.responseSpan = response;
    record.probeDone = data.phase2Bytes[0];
    record.digitalConnection = data.phase2Bytes[1];
    record.robbedBits = data.phase2Bytes[2];
    record.notchFrequency = data.phase2Int;
    record.rxPreEmphasis = data.phase2ShortA;
    record.rxLevelDb = data.phase2ShortB;
    record.roundTripDelay = 0;
    return true;
}

InfoPayload V92StoredInfo1c(const V92LineData& data)
{
    return {std::bit_cast<decltype(InfoPayload::words)>(data.info1cCopy), INFO1C_BITS};
}
