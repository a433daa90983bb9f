// The call-progress detector's classifiers.
#include "signal/tones/classifiers.h"

#include "base/modulation.h"
#include "base/status_details.h"
#include "signal/dsp/scalar.h"
#include "signal/tones/dtmf.h"

namespace {

struct Bins {
    int first;
    int last;
};

constexpr Bins HUM_BINS{1, 6};
constexpr Bins DTMF_BINS{BinOf(200), BinOf(3050)};
constexpr Bins SPEECH_BINS{BinOf(300), BinOf(3320)};
constexpr Bins DTAS_LOW_BINS{BinOf(2000), BinOf(2300)};
constexpr Bins DTAS_HIGH_BINS{BinOf(2600), BinOf(2910)};

constexpr int32_t MIN_DTMF_POWER = 4096;
constexpr int32_t MIN_BONG_POWER = 971;
/// Dial tone that has lasted this many samples survives a gap.
constexpr int32_t ESTABLISHED_DIAL_TONE = 800;

constexpr uint32_t SENDING_LOW_TONE = CpdMode::SENDING_1100 | CpdMode::SENDING_1300 | CpdMode::SENDING_V21;

constexpr struct {
    uint32_t mode;
    Bins bins;
} OWN_TONES[] = {
    {CpdMode::SENDING_1100, {32, 39}},
    {CpdMode::SENDING_1300, {38, 45}},
    {CpdMode::SENDING_V21, {28, 41}},
    {CpdMode::SENDING_2100, {64, 71}},
};

/// A signal of one or two tones, listened for when the mode bits under `modeMask` equal `modeBits`.
struct SignalTest {
    uint32_t bits;
    int firstHz;
    int secondHz;
    int maxImbalance; ///< between the two tones; 0 for any
    uint32_t modeMask;
    uint32_t modeBits;
};

constexpr SignalTest SIGNAL_TESTS[] = {
    {Modulation::V21, 1650, 1850},
    {Modulation::V22, 2250, 2850},
    {Modulation::BELL103, 2225},
    {Modulation::V25, 2100, 0, 0, CpdMode::SENDING_2100, 0},
    {Modulation::V32, 1800, 0, 0, CpdMode::SENDING_2100, CpdMode::SENDING_2100},
    {Modulation::V23 | SIGNAL_CALLING_TONE, 1300, 0, 0, SENDING_LOW_TONE, 0},
    {SIGNAL_FAX_CALLING_TONE, 1100, 0, 0, SENDING_LOW_TONE, 0},
    {Modulation::V8, 980, 0, 0, SENDING_LOW_TONE, 0},
    {Modulation::V32, 600, 3000, 64},
    {SIGNAL_V8BIS, 1375, 2002, 4},
    {Modulation::V34, 2400},
};
static_assert(std::size(SIGNAL_TESTS) == SignalClassifier{}.averages.size());

int32_t Power(const Spectrum& spectrum, Bins bins)
{
    return spectrum.Band(bins.first, bins.last);
}

/// A tone's share is judged against this: everything but hum and our own tone.
int32_t ReferencePower(const Spectrum& spectrum, uint32_t mode)
{
    int32_t power = spectrum.total - Power(spectrum, HUM_BINS);
    for (const auto& own : OWN_TONES)
        if (mode & own.mode)
            power -= Power(spectrum, own.bins);
    return power;
}

struct GroupTone {
    int index = -1;
    int32_t power = 0;
    bool rivalled = false;
};

/// The strongest tone of a DTMF group above the threshold; only the tone `held` may be it, unless that is negative.
GroupTone StrongestTone(const Spectrum& spectrum, const std::array<int, DTMF_GROUP_TONES>& group, int held,
                        int32_t threshold)
{
    GroupTone best{.power = threshold};
    for (int i = 0; i < DTMF_GROUP_TONES; ++i) {
        const int32_t power = spectrum.Pair(BinOf(group[i]));
        if ((held < 0 || i == held) && power > best.power)
            best = {i, power};
    }
    for (int i = 0; i < DTMF_GROUP_TONES; ++i)
        best.rivalled |= i != best.index && spectrum.Pair(BinOf(group[i])) >= best.power / 2;
    return best;
}

int32_t BandPower(const Spectrum& spectrum, ToneBand band)
{
    return band.lowHz ? spectrum.Band(BinOf(band.lowHz), BinOf(band.highHz) + 1) : 0;
}

bool HearsRow(const Spectrum& spectrum, int32_t reference, ToneClassifier::Row& row)
{
    const int32_t first = BandPower(spectrum, row.first);
    const int32_t second = BandPower(spectrum, row.second);
    row.average += (first + second - row.average) >> row.smoothing;
    const bool balanced = !row.second.lowHz || std::min(first, second) > reference / 8;
    return first + second > reference / 2 && balanced && row.average >= row.threshold;
}

void TrackLowFrequencies(const Spectrum& spectrum, int32_t& average)
{
    const int32_t power = spectrum.Pair(1);
    average = power < average / 16 ? 0 : average + power / 8 - average / 8;
}

bool IsQuiet(const Spectrum& spectrum, ToneClassifier& c)
{
    const int32_t power = Power(spectrum, SPEECH_BINS);
    c.powerAverage += power / 8 - c.powerAverage / 8;
    const int32_t deviation = DspIntSqrt(c.powerAverage) - DspIntSqrt(power);
    c.powerSpread += (deviation * deviation - c.powerSpread) >> 3;
    return c.powerAverage < c.silenceThreshold && c.powerSpread < c.silenceThreshold / 8;
}

bool DialToneHasLasted(bool present, ToneClassifier& c)
{
    if (present) {
        c.dialToneOn = std::min(c.dialToneOn, INT32_MAX - BLOCK_SAMPLES) + BLOCK_SAMPLES;
        c.dialToneGap = 0;
    } else if (c.dialToneOn > 0) {
        c.dialToneGap += BLOCK_SAMPLES;
        if (c.dialToneOn < ESTABLISHED_DIAL_TONE || c.dialToneGap >= c.dialToneMaxGap)
            c.dialToneOn = 0;
    }
    return c.dialToneOn >= c.dialToneMin;
}

} // namespace

char CpdDetectDtmf(const Spectrum& spectrum, uint32_t mode, char current, DtmfLevels& levels)
{
    const int32_t energy = Power(spectrum, DTMF_BINS);
    if (energy <= MIN_DTMF_POWER)
        return 0;
    const int32_t pairShare = energy - (mode & CpdMode::RELAXED_DTMF ? 3 * (energy / 4) : energy / 4);
    const DtmfLevels needed = current ? levels : DtmfLevels{energy / 8, pairShare};
    const DtmfKey held = FindDtmfKey(current).value_or(DtmfKey{-1, -1});

    const GroupTone low = StrongestTone(spectrum, DTMF_ROW_HZ, held.row, needed.tone);
    const GroupTone high = StrongestTone(spectrum, DTMF_COLUMN_HZ, held.column, needed.tone);
    if (low.index < 0 || high.index < 0)
        return 0;
    if (low.rivalled || high.rivalled)
        return current;
    if (low.power + high.power <= needed.pair)
        return 0;
    if (high.power < low.power / 2)
        return current;

    if (!current)
        levels = {energy / 16, pairShare / 2};
    return DTMF_KEYPAD[low.index][high.index];
}

bool CpdDetectDtas(const Spectrum& spectrum)
{
    const int32_t low = Power(spectrum, DTAS_LOW_BINS);
    const int32_t high = Power(spectrum, DTAS_HIGH_BINS);
    return low + high > spectrum.total / 2 && std::min(low, high) > spectrum.total / 8;
}

uint32_t CpdDetectSignals(const Spectrum& spectrum, uint32_t mode, bool v8bisAllowed, SignalClassifier& classifier)
{
    const int32_t reference = ReferencePower(spectrum, mode) / 2;
    uint32_t signals = 0;
    for (size_t i = 0; i < std::size(SIGNAL_TESTS); ++i) {
        const SignalTest& test = SIGNAL_TESTS[i];
        const bool v8bis = test.bits == SIGNAL_V8BIS;
        if ((mode & test.modeMask) != test.modeBits || (v8bis && !v8bisAllowed))
            continue;
        const int32_t first = spectrum.Pair(BinOf(test.firstHz));
        const int32_t second = test.secondHz ? spectrum.Pair(BinOf(test.secondHz)) : 0;
        int32_t& average = classifier.averages[i];
        average += (first + second - average) >> 2;

        const bool balanced =
            !test.maxImbalance || std::min(first, second) > std::max(first, second) / test.maxImbalance;
        if (first + second > reference && balanced && average >= classifier.threshold / (v8bis ? 2 : 1))
            signals |= test.bits;
    }
    return signals;
}

ToneClassifier CpdDefaultToneClassifier()
{
    return {.rows{{
        {TONE_DIAL, {245, 650}, {}, 2},
        {TONE_RINGBACK, {430, 450}, {470, 490}, 2},
        {TONE_BUSY, {380, 650}, {}, 2},
        {TONE_REORDER, {}, {}, 2},
        {TONE_SECONDARY_DIAL, {350, 350}, {440, 440}, 2},
        {TONE_BONG, {335, 365}, {425, 455}, 2, MIN_BONG_POWER},
        {TONE_STUTTER_DIAL, {245, 650}, {}, 0},
    }}};
}

uint32_t CpdClassifyTones(const Spectrum& spectrum, uint32_t mode, ToneClassifier& classifier)
{
    TrackLowFrequencies(spectrum, classifier.lowFrequencyAverage);

    uint32_t tones = IsQuiet(spectrum, classifier) ? TONE_QUIET : TONE_NOT_QUIET;
    const int32_t reference = ReferencePower(spectrum, mode);
    for (ToneClassifier::Row& row : classifier.rows)
        if (row.first.lowHz && HearsRow(spectrum, reference, row))
            tones |= row.bit;

    if (classifier.dialToneMin > 0)
        tones = DialToneHasLasted(tones & TONE_DIAL, classifier) ? tones | TONE_DIAL : tones & ~TONE_DIAL;
    return tones;
}
