// Finds where ANSpcm starts, predicts it through the stored level tables, and detects its end.
#include "pumps/v34/phase2/anspcm.h"

#include "base/const_math.h"
#include "pumps/pcm/analysis/law.h"
#include "pumps/pcm/analysis/training_receivers.h"
#include "pumps/pcm/receiver.h"
#include "signal/dsp/energy.h"
#include "signal/dsp/filters.h"
#include "signal/dsp/vector.h"

namespace {

using Codewords = std::array<uint8_t, ANSPCM_PERIOD>;

constexpr int REVERSAL_INTERVAL = 12 * ANSPCM_PERIOD;
constexpr int QTS_PERIOD = 6;
constexpr int QTS_BAR_LENGTH = 8 * QTS_PERIOD;

/// The Ucode of a magnitude on the law's own scale of 14 or 13 bits.
consteval int Quantise(G711Law law, int64_t magnitude)
{
    if (law == G711Law::A_LAW && magnitude < 32)
        return static_cast<int>(magnitude / 2);
    const auto biased = static_cast<uint32_t>(law == G711Law::MU_LAW ? magnitude + 33 : 2 * magnitude);
    const int segment = static_cast<int>(std::bit_width(biased)) - 6;
    return 16 * segment + static_cast<int>(biased >> (segment + 1)) % 16;
}

/// At -9.5, -12, -15 and -18 dBm0.
consteval std::array<Codewords, ANSPCM_LEVELS> MakePatterns(G711Law law)
{
    using namespace const_math;
    constexpr int MU_LAW_RMS[] = {1334, 1000, 708, 500};
    std::array<Codewords, ANSPCM_LEVELS> patterns{};
    for (int k = 0; k < ANSPCM_PERIOD; ++k) {
        const double wave = Sqrt(2) * Cos(2 * PI * (79 * k % ANSPCM_PERIOD + 0.125) / ANSPCM_PERIOD);
        for (int level = 0; level < Count(patterns); ++level) {
            const int64_t x = Floor(wave * MU_LAW_RMS[level] / (law == G711Law::MU_LAW ? 1 : 2) + 0.5);
            patterns[level][k] = static_cast<uint8_t>(x < 0 ? Negative(Quantise(law, -x)) : Quantise(law, x));
        }
    }
    return patterns;
}

constexpr auto MU_LAW_PATTERNS = MakePatterns(G711Law::MU_LAW);
constexpr auto A_LAW_PATTERNS = MakePatterns(G711Law::A_LAW);

/// 2100 Hz, Q15.
constexpr Sample ANSWER_TONE_FILTER[QcToneDetector::TAPS] = {
    34,    -127,  -102, 404,  133,   -912, -34,  1618, -298,  -2385, 903, 3006, -1704, -3278, 2514, 3099,
    -3099, -2514, 3278, 1704, -3006, -903, 2385, 298,  -1618, 34,    912, -133, -404,  102,   127,  -34};
constexpr int TONE_WINDOW = 32;
constexpr int TONE_LAG = 38; // ten periods
constexpr int32_t MIN_TONE_LEVEL = 100;

int Codeword(const AnsPcmReceiver& rx, int number)
{
    const bool negated = (number / REVERSAL_INTERVAL % 2 != 0) != rx.lineInverted;
    return rx.pattern[(number + ANSPCM_PERIOD) % ANSPCM_PERIOD] ^ (negated ? UCODES : 0);
}

} // namespace

void V92QcSetPattern(AnsPcmReceiver& rx, const V92LineData& stored)
{
    // QCA names the level in its last two bits, the more significant first.
    const int level = 2 * BitField{6, 1}.Of(stored.qcSignal) + BitField{7, 1}.Of(stored.qcSignal);
    rx = {.pattern = (stored.phase2Byte ? MU_LAW_PATTERNS : A_LAW_PATTERNS)[level].data(), .level = level};
}

void V92QcKeepHistory(AnsPcmReceiver& rx, std::span<const int32_t> equalised)
{
    DspCopy(equalised.last(AnsPcmReceiver::HISTORY), rx.history);
}

bool V92QcFindReversalPhase(AnsPcmReceiver& rx, std::span<const int32_t> equalised)
{
    std::array<int32_t, AnsPcmReceiver::HISTORY + BLOCK_SAMPLES> y;
    DspCopy(equalised, DspCopy(rx.history, y));
    V92QcKeepHistory(rx, equalised);

    const std::optional<int> reversal = PcmFindSignReversal(y);
    if (!reversal)
        return false;
    const int slip = Count(y) - (*reversal + QTS_BAR_LENGTH);
    V34RxRequestSampleSlip(slip);
    rx.alignment = rx.phase = PcmPosition(-slip);
    const int32_t* period = &y[*reversal - SIGN_REVERSAL_LEAD];
    rx.lineInverted = period[3] + period[4] + period[5] > 0;
    return true;
}

void V92QcAlignmentReceiver(AnsPcmReceiver& rx, const V92LineData& stored, const PcmBlock& block)
{
    constexpr int MEMORY = PARTIAL_RESPONSE_MEMORY;
    std::array<uint8_t, MEMORY + BLOCK_SAMPLES> codewords;
    for (int k = 0; k < Count(codewords); ++k)
        codewords[k] = static_cast<uint8_t>(Codeword(rx, rx.codewordCount - MEMORY + k));
    rx.codewordCount += BLOCK_SAMPLES;

    // A record that failed its checks on loading may name any group.
    std::array<const PcmLevelTable*, PCM_POSITIONS + MEMORY + BLOCK_SAMPLES> tables;
    for (int k = 0; k < Count(tables); ++k)
        tables[k] = &stored.levelTables[stored.positionMap[PcmPosition(k - MEMORY)] % MAX_LEVEL_GROUPS];

    for (int alignment = 0; alignment < PCM_POSITIONS; ++alignment) {
        std::array<Sample, MEMORY + BLOCK_SAMPLES> levels;
        for (int k = 0; k < Count(levels); ++k)
            levels[k] = (*tables[alignment + k])[codewords[k]];
        std::array<int32_t, BLOCK_SAMPLES> model;
        for (int i = 0; i < BLOCK_SAMPLES; ++i)
            model[i] = PartialResponse(&levels[MEMORY + i]);

        std::array<Sample, BLOCK_SAMPLES> error;
        DspSub32To16(model, block.equalised, error);
        rx.errors[alignment] += DspEnergyScaled16(error) - (rx.errors[alignment] >> 4);
        if (alignment == rx.alignment)
            DspCopy(model, block.target);
    }
}

int V92QcChooseAlignment(AnsPcmReceiver& rx)
{
    const auto best = std::ranges::min_element(rx.errors);
    rx.alignment = *best < rx.errors[rx.phase] ? static_cast<int>(best - rx.errors.begin()) : rx.phase;
    rx.errors = {};
    return rx.alignment;
}

bool V92QcToneDetector(QcToneDetector& detector, ConstSamples block)
{
    block = block.last(std::min(Count(block), BLOCK_SAMPLES));
    DspShiftIn(detector.input, block);
    DspSlide(detector.output, block.size());
    DspFirFilter(std::span{detector.input}.last(QcToneDetector::TAPS + block.size()), ANSWER_TONE_FILTER, 15,
                 std::span{detector.output}.last(block.size()));

    const ConstSamples newest = std::span{detector.output}.last(TONE_WINDOW);
    const int32_t energy = DspEnergyScaled16(newest) / 2;
    detector.level += (energy - detector.level) >> 2;
    if (detector.level < MIN_TONE_LEVEL || energy <= detector.level / 2)
        return false;
    const int64_t likeness = DspDotScaled16(newest, std::span{detector.output}.last(TONE_WINDOW + TONE_LAG)) / 2;
    return 4 * std::max(likeness, -likeness) > 3 * int64_t{energy};
}
