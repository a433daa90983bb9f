// The DIL request and the DIL receiver.
#include "pumps/pcm/analysis/dil.h"

#include "base/core.h"
#include "signal/dsp/vector.h"

namespace {

// The training pattern sends two references, then the segment's Ucode twice, so that every Ucode stands alone in its
// stream of the partial response. The references two symbols either side of it have opposite signs and cancel.
constexpr int TRAINING_PATTERN_BITS = 26;
constexpr int SIGN_PATTERN_BITS = 52;
constexpr uint8_t SIGN_OCTET = 0xA5;
constexpr int MEASURED_SYMBOLS = 208;
constexpr int SHORT_MEASURED_SYMBOLS = 104;

/// A larger deviation of one of the top Ucodes is clipping, not a level.
constexpr int LAST_UNCLIPPED_UCODE = 108;
constexpr int CLIPPING_DEVIATION = 2000;
constexpr int ROBBED_SCATTER_RATIO = 8;

/// High and low Ucodes take turns, which keeps the short-term power even; the middle ones then come once more.
consteval std::array<uint8_t, DIL_SEGMENTS> MakeTrainingList()
{
    std::array<uint8_t, DIL_SEGMENTS> list{64};
    int count = 1;
    for (int low = 0; low <= HIGHEST_MEASURED_UCODE / 2; ++low) {
        list[count++] = static_cast<uint8_t>(low);
        list[count++] = static_cast<uint8_t>(HIGHEST_MEASURED_UCODE - low);
    }
    for (const uint8_t ucode : {52, 59, 53, 58, 54, 57, 55})
        list[count++] = ucode;
    return list;
}

consteval std::array<uint8_t, SHORT_DIL_SEGMENTS> MakeShortTail()
{
    std::array<uint8_t, SHORT_DIL_SEGMENTS> tail{};
    for (int i = 1; i < SHORT_DIL_SEGMENTS; i += 2)
        tail[i] = static_cast<uint8_t>(HIGHEST_MEASURED_UCODE - i / 2);
    return tail;
}

constexpr auto PcmDilTrainingList = MakeTrainingList();
constexpr auto PcmShortDilTail = MakeShortTail();
static_assert(PcmShortDilTail.back() == SHORT_DIL_LOWEST_UCODE);

constexpr uint8_t SegmentFrames(int symbols)
{
    return static_cast<uint8_t>(symbols / PCM_INTERVALS - 1);
}

/// How far the two signs of a Ucode lie from their common magnitude, summed over the tables.
int64_t Disagreement(std::span<const PcmLevelTable> tables, int ucode)
{
    int32_t span = 0;
    for (const PcmLevelTable& table : tables)
        span += table[ucode] - table[Negative(ucode)];
    const int32_t mean = (span >> 1) / Count(tables);

    int64_t sum = 0;
    for (const PcmLevelTable& table : tables) {
        const int64_t above = table[ucode] - mean;
        const int64_t below = table[Negative(ucode)] + mean;
        sum += above * above + below * below;
    }
    return sum;
}

void MeasureAgainstLaw(PcmDilState& dil, int position, int signedUcode, int32_t twiceLevel)
{
    const int ucode = signedUcode % UCODES;
    const int32_t nominal = PcmLevelsOf(dil.law)[ucode];
    const int32_t deviation = twiceLevel - 2 * (signedUcode == ucode ? nominal : -nominal);
    if (ucode > LAST_UNCLIPPED_UCODE && Abs(deviation) > CLIPPING_DEVIATION)
        return;

    int16_t& sum = dil.measured[position][signedUcode];
    if (sum != 0) {
        const int32_t change = Saturate16(sum - deviation) >> 5;
        dil.scatter[position % PCM_INTERVALS] += change * change;
    }
    sum = Wrap16(sum + deviation);
}

void MeasureAgainstStored(PcmDilState& dil, int position, int signedUcode, int32_t twiceLevel)
{
    const auto deviationAt = [&](int at) {
        return twiceLevel - 2 * dil.groups.tables[dil.groups.groupOfPosition[at]][signedUcode];
    };
    if (dil.segment > 0) {
        int16_t& sum = dil.measured[dil.groups.groupOfPosition[position]][signedUcode];
        sum = Wrap16(sum + deviationAt(position));
        return;
    }
    for (int shift = 0; shift < PCM_POSITIONS; ++shift) {
        const int64_t deviation = deviationAt((position + shift) % PCM_POSITIONS);
        dil.alignmentError[shift] += (deviation * deviation) >> 4;
    }
}

/// `equalised` is minus twice the symbol two back, which is the one measured.
void Measure(PcmDilState& dil, int32_t equalised)
{
    const int inPattern = (dil.segmentSymbol - 2) % SIGN_PATTERN_BITS;
    const bool sentPositive = SIGN_OCTET >> (inPattern % 8) & 1;
    if (!dil.polarityResolved) {
        dil.polarityResolved = true;
        dil.inverted = equalised > 0;
    }
    if (dil.segment >= dil.descriptor.segmentCount)
        return;

    const int ucode = dil.descriptor.ucodes[dil.segment];
    const int signedUcode = sentPositive != dil.inverted ? ucode : Negative(ucode);
    const int position = PcmPosition(dil.posCounter - 2);
    (dil.shortDil ? MeasureAgainstStored : MeasureAgainstLaw)(dil, position, signedUcode, -equalised);
}

void AlignStoredGroups(PcmDilState& dil)
{
    const auto best = static_cast<int>(std::ranges::min_element(dil.alignmentError) - dil.alignmentError.begin());
    DspRotateLeft8(dil.groups.groupOfPosition, best);
    DspRotateLeft8(std::span{dil.groups.rbsFlag}.first(PCM_INTERVALS), best);
}

void BeginSegment(PcmDilState& dil)
{
    dil.segmentSymbol = 0;
    if (++dil.segment >= dil.descriptor.segmentCount)
        return;
    // Of a Ucode that comes twice, the later measurement counts.
    const int ucode = dil.descriptor.ucodes[dil.segment];
    for (PcmLevelTable& row : dil.measured)
        row[ucode] = row[Negative(ucode)] = 0;
}

} // namespace

void PcmResetDilDescriptor(PcmDilState& dil)
{
    PcmDilDescriptor& request = dil.descriptor;
    request.segmentCount = DIL_SEGMENTS;
    request.signPatternBits = SIGN_PATTERN_BITS;
    request.trainingPatternBits = TRAINING_PATTERN_BITS;
    request.signPattern = {SIGN_OCTET, SIGN_OCTET, SIGN_OCTET, SIGN_OCTET, SIGN_OCTET, SIGN_OCTET, SIGN_OCTET & 0x0F};
    request.trainingPattern = {0xCC, 0xCC, 0xCC};
    request.segmentFrames.fill(SegmentFrames(DIL_SEGMENT_SYMBOLS));
    request.references = {};
    request.ucodes = PcmDilTrainingList;
    dil.shortDil = false;
}

void PcmFindPeakOffset(PcmDilState& dil, int segments, std::span<const PcmLevelTable> storedTables)
{
    int peak = SHORT_DIL_LOWEST_UCODE;
    int64_t greatest = 0;
    const int end = std::min(SHORT_DIL_LOWEST_UCODE + segments, HIGHEST_MEASURED_UCODE);
    for (int ucode = SHORT_DIL_LOWEST_UCODE; ucode < end && !storedTables.empty(); ++ucode) {
        if (const int64_t disagreement = Disagreement(storedTables, ucode); disagreement > greatest) {
            greatest = disagreement;
            peak = ucode;
        }
    }

    PcmDilDescriptor& request = dil.descriptor;
    request.segmentCount = static_cast<uint8_t>(segments);
    request.segmentFrames.fill(SegmentFrames(SHORT_DIL_SEGMENT_SYMBOLS));
    request.references = {};
    request.ucodes[0] = static_cast<uint8_t>(peak);
    DspCopy(std::span{PcmShortDilTail}.last(segments - 1), std::span{request.ucodes}.subspan(1));
    dil.shortDil = true;
}

void PcmStartDil(PcmDilState& dil, G711Law law, int position)
{
    dil.law = law;
    dil.posCounter = PcmPosition(position);
    dil.segment = 0;
    dil.segmentSymbol = 0;
    dil.polarityResolved = false;
    dil.groupSpreadFlag = false;
    Zero(dil.measured);
    dil.scatter = {};
}

void PcmStartShortDil(PcmDilState& dil, const PcmNetwork& known, int position)
{
    PcmStartDil(dil, known.law, position);
    PcmLevelGroups& groups = dil.groups;
    groups.groupOfPosition = known.positionMap;
    groups.rbsFlag = known.positionParameters;
    groups.groupCount = known.positionCount;
    groups.tables = known.levelTables;
    groups.padIndex = known.padValue;
    dil.alignmentError = {};
}

void PcmDilReceiver(PcmDilState& dil, const PcmBlock& block)
{
    const int measuredSymbols = dil.shortDil ? SHORT_MEASURED_SYMBOLS : MEASURED_SYMBOLS;
    const int segmentSymbols = dil.shortDil ? SHORT_DIL_SEGMENT_SYMBOLS : DIL_SEGMENT_SYMBOLS;
    for (int k = 0; k < block.Size(); ++k) {
        const int32_t equalised = block.equalised[k];
        const int inPattern = dil.segmentSymbol % TRAINING_PATTERN_BITS;
        const bool follows = dil.segmentSymbol < measuredSymbols && inPattern >= 4 && inPattern % 4 < 2;
        if (follows)
            Measure(dil, equalised);
        block.target[k] = equalised;
        block.result[k] = follows ? Wrap16(-equalised >> 1) : 0;
        block.decisions[k] = 0;

        ++dil.segmentSymbol;
        if (dil.shortDil && dil.segment == 0 && dil.segmentSymbol == measuredSymbols)
            AlignStoredGroups(dil);
        if (dil.segmentSymbol == segmentSymbols)
            BeginSegment(dil);
        dil.posCounter = (dil.posCounter + 1) % PCM_POSITIONS;
    }
}

void PcmFinishDil(PcmDilState& dil)
{
    const PcmLawTable& law = PcmLevelsOf(dil.law);
    for (PcmLevelTable& row : dil.measured) {
        // Each sum holds two measurements of twice the deviation.
        for (int ucode = 0; ucode < UCODES; ++ucode) {
            const bool sent = ucode <= HIGHEST_MEASURED_UCODE;
            row[ucode] = sent ? Wrap16(RoundShift(row[ucode], 2) + law[ucode]) : 0;
            row[Negative(ucode)] = sent ? Wrap16(RoundShift(row[Negative(ucode)], 2) - law[ucode]) : 0;
        }
        PcmTraceLevelTable(row);
    }

    const int64_t steadiest = std::max(std::ranges::min(dil.scatter), 1);
    for (int interval = 0; interval < PCM_INTERVALS; ++interval) {
        const bool robbed = dil.scatter[interval] >= ROBBED_SCATTER_RATIO * steadiest;
        dil.groups.rbsFlag[interval] = robbed;
        for (int position = interval; robbed && position < PCM_POSITIONS; position += PCM_INTERVALS)
            dil.measured[position].fill(0);
    }
}

void PcmAverageShortDil(PcmDilState& dil)
{
    PcmLevelGroups& groups = dil.groups;
    for (int group = 0; group < groups.groupCount; ++group) {
        // Each position gave one measurement of twice the deviation.
        const auto weight = static_cast<int>(2 * std::ranges::count(groups.groupOfPosition, group));
        for (int ucode = SHORT_DIL_LOWEST_UCODE; weight > 0 && ucode <= HIGHEST_MEASURED_UCODE; ++ucode) {
            for (const int entry : {ucode, Negative(ucode)}) {
                int16_t& level = groups.tables[group][entry];
                dil.measured[group][entry] = Wrap16((dil.measured[group][entry] + weight / 2) / weight);
                level = Wrap16(level + dil.measured[group][entry]);
            }
        }
    }
}

void PcmTraceLevelTable(const PcmLevelTable& table)
{
    CoreTrace(Trace::LEVEL_TABLE, std::span{table}.first(UCODES));
    CoreTrace(Trace::LEVEL_TABLE, std::span{table}.last(UCODES));
}
