// Set-up and block loop of the downstream decoder.
#include "pumps/pcm/analysis/data_decoder.h"

#include "base/core.h"
#include "signal/dsp/vector.h"

namespace {

constexpr int B1D_SYMBOLS = 288;
constexpr int INITIAL_MSE_SHIFT = 5;

// The signs of a frame, a positive first symbol in bit 0.
constexpr uint32_t R_SIGNS = 0b000111;
constexpr uint32_t RF_SIGNS = 0b110011; ///< in every other frame

/// How long a pattern must last before it is reported, and before its reversal is believed. R is counted in frames
/// and Rf in pairs of frames; both reversals last four frames.
struct PatternRule {
    int seenAfter;
    int reversibleAfter;
    int reversalLength;
    V34EventType seen;
    V34EventType reversed;
};

constexpr PatternRule R_RULE{7, 40, 4, V34EventType::R, V34EventType::R_BAR};
constexpr PatternRule RF_RULE{3, 20, 2, V34EventType::RF, V34EventType::RF_BAR};

struct UcodeList {
    std::array<uint8_t, UCODES> ucodes;
    int count;
};

/// With a robbed bit, each point brings both its neighbours.
UcodeList PcmMaskToUcodeList(ConstBytes mask, bool robbed)
{
    UcodeList list{};
    for (int ucode = 0; ucode < UCODES; ++ucode) {
        if (!(mask[ucode / 8] >> ucode % 8 & 1) || list.count + 2 * robbed >= UCODES)
            continue;
        for (int reached = ucode - robbed; reached <= ucode + robbed; ++reached)
            list.ucodes[list.count++] = static_cast<uint8_t>(std::clamp(reached, 0, UCODES - 1));
    }
    return list;
}

int ConstellationOf(ConstBytes mapping, int interval)
{
    return mapping[interval / 2] >> 4 * (interval % 2) & 0xF;
}

void FillTable(PcmDecisionTable& table, ConstBytes mask, bool robbed, const PcmLevelTable& levels)
{
    const UcodeList list = PcmMaskToUcodeList(mask, robbed);
    table.count = 2 * list.count;
    for (int i = 0; i < list.count; ++i) {
        table.levels[list.count + i] = levels[list.ucodes[i]];
        table.levels[list.count - 1 - i] = levels[Negative(list.ucodes[i])];
    }
    PcmBuildDecisionTable(table);
}

/// Positions with the same constellation, level group and robbing share a table.
void PcmBuildDecisionTables(PcmDecoderState& decoder, const PcmNetwork& network, ConstBytes mapping, int framePhase)
{
    PcmSlicer& slicer = decoder.slicer;
    std::array<int, std::tuple_size_v<decltype(slicer.tables)>> keys;
    int built = 0;
    for (int symbol = 0; symbol < PCM_POSITIONS; ++symbol) {
        const int interval = symbol % PCM_INTERVALS;
        const int constellation = ConstellationOf(mapping, interval);
        const int group = network.positionMap[PcmPosition(framePhase + symbol)];
        const bool robbed = decoder.demapper.robbed[interval];

        const int key = (constellation * MAX_LEVEL_GROUPS + group) * 2 + robbed;
        const auto table = static_cast<int>(std::find(keys.begin(), keys.begin() + built, key) - keys.begin());
        if (table == built && built < Count(keys)) {
            keys[built++] = key;
            FillTable(slicer.tables[table], mapping.subspan(MAPPING_HEADER_BYTES + constellation * UCODE_MASK_BYTES),
                      robbed, network.levelTables[group]);
        }
        slicer.tableOfSymbol[symbol] = static_cast<uint8_t>(std::min(table, built - 1));
    }
}

const PcmDecisionTable& TableOf(const PcmDecoderState& decoder, int interval)
{
    return decoder.slicer.tables[decoder.slicer.tableOfSymbol[interval]];
}

int LevelsPerPoint(const PcmDecoderState& decoder, int interval)
{
    return decoder.demapper.robbed[interval] ? 3 : 1;
}

void PcmParseCpConstellations(PcmDecoderState& decoder, const PcmNetwork& network, ConstBytes cp, int framePhase)
{
    PcmDemapper& demapper = decoder.demapper;
    for (int interval = 0; interval < PCM_INTERVALS; ++interval)
        demapper.robbed[interval] = network.positionParameters[interval];
    PcmBuildDecisionTables(decoder, network, cp.subspan(CP_MAPPING_OFFSET), framePhase);
    for (int interval = 0; interval < PCM_INTERVALS; ++interval) {
        const PcmDecisionTable& table = TableOf(decoder, interval);
        demapper.moduli[interval] = static_cast<uint8_t>(table.count / 2 / LevelsPerPoint(decoder, interval));
        decoder.patterns.topLevel[interval] = table.levels[table.count - 1];
    }
    demapper.modulusBits = PcmFrameBits(demapper.moduli);
    demapper.signs.dataBits = PCM_INTERVALS - static_cast<int>(CP_SHAPING.Of(cp[1]));
}

int PcmMinimumLevelSpacing(const PcmDecoderState& decoder)
{
    int least = UINT16_MAX;
    for (int interval = 0; interval < PCM_INTERVALS; ++interval) {
        const PcmDecisionTable& table = TableOf(decoder, interval);
        const int stride = LevelsPerPoint(decoder, interval);
        for (int i = stride; i < table.count; i += stride)
            least = std::min(least, table.levels[i] - table.levels[i - 1]);
    }
    return least;
}

enum class Sighting { NONE, PATTERN, REVERSAL };

Sighting CountPattern(PcmPatternDetector& patterns, const PatternRule& rule, bool reversed)
{
    ++patterns.patternCount;
    const bool confirms = reversed && patterns.patternCount >= rule.reversibleAfter;
    patterns.patternConfirm = confirms ? patterns.patternConfirm + 1 : 0;
    if (patterns.patternConfirm == rule.reversalLength)
        return Sighting::REVERSAL;
    return patterns.patternCount > rule.seenAfter ? Sighting::PATTERN : Sighting::NONE;
}

uint32_t SliceSigns(PcmPatternDetector& patterns, const PcmBlock& block, int first)
{
    uint32_t signs = 0;
    for (int interval = 0; interval < PCM_INTERVALS; ++interval) {
        const int k = first + interval;
        Sample* symbol = &patterns.symbols[PARTIAL_RESPONSE_MEMORY + k];
        const bool positive = ImpliedSymbol(block.equalised[k], symbol) > 0;
        *symbol = positive ? patterns.topLevel[interval] : Wrap16(-patterns.topLevel[interval]);
        signs |= uint32_t{positive} << interval;
    }
    return signs;
}

/// The outputs of the first `count` symbols of a block that holds a pattern, from the signs sliced.
void OutputPattern(const PcmPatternDetector& patterns, const PcmBlock& block, int count)
{
    for (int k = 0; k < count; ++k) {
        const Sample* symbol = &patterns.symbols[PARTIAL_RESPONSE_MEMORY + k];
        block.target[k] = PartialResponse(symbol);
        block.decisions[k] = *symbol;
        block.result[k] = 0;
    }
}

/// Returns whether the block holds a pattern, and so no data. Only then are its outputs those of the signs: else the
/// data decoder writes them.
bool DetectPatterns(PcmDecoderState& decoder, const PcmBlock& block)
{
    PcmPatternDetector& patterns = decoder.patterns;
    DspSlide(patterns.symbols, BLOCK_SAMPLES);
    bool reported = false;
    int sliced = 0;
    for (int frame = 0; frame < BLOCK_FRAMES; ++frame) {
        const uint32_t signs = SliceSigns(patterns, block, frame * PCM_INTERVALS);
        sliced += PCM_INTERVALS;
        const auto is = [=](uint32_t pattern) { return signs == pattern || signs == (pattern ^ ALL_SIGNS); };
        const auto inverts = [&](int framesBack) {
            return (signs ^ patterns.signPatterns >> 8 * (framesBack - 1)) % 256 == ALL_SIGNS;
        };
        const bool fastExchange = decoder.alternatePatterns && is(RF_SIGNS);
        const PatternRule& rule = fastExchange ? RF_RULE : R_RULE;

        Sighting sighting = Sighting::NONE;
        if (is(R_SIGNS) || (fastExchange && frame % 2 == 1 && inverts(1)))
            sighting = CountPattern(patterns, rule, inverts(4));
        else if (!fastExchange || frame % 2 == 1)
            patterns.patternCount = patterns.patternConfirm = 0;
        patterns.signPatterns = patterns.signPatterns << 8 | signs;

        if (sighting != Sighting::NONE) {
            decoder.eventHandler({rule.seen});
            reported = true;
        }
        if (sighting == Sighting::REVERSAL) {
            decoder.eventHandler({rule.reversed, (BLOCK_FRAMES - 1 - frame) * PCM_INTERVALS});
            break;
        }
    }
    if (reported)
        OutputPattern(patterns, block, sliced);
    return reported;
}

void WatchQuality(PcmDecoderState& decoder, int32_t blockMse)
{
    decoder.mseAverage += (blockMse - decoder.mseAverage) >> decoder.mseShift;
    decoder.mseAverage = std::min(decoder.mseAverage, 2 * decoder.mseHigh);
    CoreTraceValues(Trace::DECODER_METRIC, decoder.mseAverage, decoder.mseHigh, decoder.mseLow);

    if (blockMse > decoder.mseHigh && (decoder.mseAverage > decoder.mseHigh || blockMse > 2 * decoder.mseHigh))
        decoder.eventHandler({V34EventType::LINE_WORSE});
    if (decoder.mseAverage < decoder.mseLow)
        decoder.eventHandler({V34EventType::LINE_BETTER});
}

void Deliver(PcmDecoderState& decoder, Bytes bytes, V34BitSink& sink)
{
    if (decoder.patternArmed)
        DspDescrambleGpc(bytes, bytes, decoder.descramblerState);

    const int diverted = std::min(decoder.divertSamples, BLOCK_SAMPLES);
    decoder.divertSamples -= diverted;
    const int kept = ((BLOCK_SAMPLES - diverted) / PCM_INTERVALS * decoder.demapper.FrameBits()) >> 3;
    if (diverted > 0)
        CoreTrace(Trace::RX_OCTETS, bytes.first(bytes.size() - kept));
    if (kept > 0)
        V34RxDeliverBits(sink, bytes.last(kept));
}

} // namespace

void PcmStartDataDecoder(PcmDecoderState& decoder, const PcmNetwork& network, const PcmDecoderSetup& setup)
{
    Zero(decoder);
    PcmParseCpConstellations(decoder, network, setup.cp, setup.framePhase);

    decoder.sequenceSearch = setup.sequenceSearch;
    const int spacing = PcmMinimumLevelSpacing(decoder);
    PcmStartSlicer(decoder.slicer, setup.window, spacing, setup.feedback, setup.recentSymbols);

    decoder.patternArmed = setup.patternArmed;
    decoder.divertSamples = setup.patternArmed ? B1D_SYMBOLS + decoder.slicer.window : 0;
    decoder.descramblerState = setup.descramblerSeed;
    decoder.eventHandler = setup.eventHandler;

    const int32_t meantError = std::min(spacing * setup.levelScale / SPACING_SCALE, Q14_ONE);
    const int32_t meantMse = meantError * meantError;
    decoder.mseHigh = meantMse + meantMse / 2;
    decoder.mseLow = meantMse / 4;
    decoder.mseShift = INITIAL_MSE_SHIFT;
}

void PcmDataDecoder(PcmDecoderState& decoder, const PcmBlock& block, V34BitSink& sink)
{
    if (decoder.patternArmed && DetectPatterns(decoder, block))
        return;

    std::array<PcmPoint, BLOCK_SAMPLES> points;
    const int32_t errorSum = (decoder.sequenceSearch ? PcmSearchSequence : PcmSlice)(decoder.slicer, block, points);
    WatchQuality(decoder, errorSum / BLOCK_SAMPLES);

    std::array<uint8_t, BLOCK_FRAMES * MAX_FRAME_BITS / 8> bytes;
    const int count = PcmDemap(decoder.demapper, points, bytes);
    CoreTrace(Trace::PCM_FRAME_NUMBERS, decoder.demapper.numbers);
    CoreTrace(Trace::PCM_POINTS, points);
    CoreTrace(Trace::PCM_SIGN_BITS, decoder.demapper.signData);
    Deliver(decoder, std::span{bytes}.first(count), sink);
}
