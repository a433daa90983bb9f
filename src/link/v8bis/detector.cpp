// The V.8bis signal detector. A tone counts when it stands well above both of its neighbourhoods.
#include "link/v8bis/detector.h"

namespace {

using Candidate = V8bisDetector::Candidate;

constexpr int Bin(int hertz)
{
    return hertz * 2 * SPECTRUM_BINS / FRAME_RATE_HZ;
}

constexpr int BAND_BINS = 4;
constexpr int32_t MIN_POWER = 16;
constexpr int PROMINENCE = 8;
constexpr int SLOW = 3;
constexpr int FAST = 2;

constexpr int PAIR_BLOCKS = 5;
constexpr int SECOND_SEGMENT_BLOCKS = 75;
constexpr int SINGLE_BLOCKS = 3;
/// A single tone lasts 100 ms; it is reported once it has ended, so that an answer does not overlap it.
constexpr int SINGLE_END_BLOCKS = 30;
constexpr int ANSWER_TONE_BLOCKS = 14;
constexpr int QTS_BLOCKS = 7;

/// By V8bisListening.
constexpr int PAIRS[2][2] = {{Bin(1375), Bin(2002)}, {Bin(1529), Bin(2225)}};

struct SecondSegment {
    int bin;
    V8bisEvent signal;
};

constexpr SecondSegment AFTER_INITIATING[] = {{Bin(650), V8bisEvent::MRE},
                                              {Bin(1150), V8bisEvent::MRD},
                                              {Bin(400), V8bisEvent::CRE},
                                              {Bin(1900), V8bisEvent::CRD},
                                              {Bin(980), V8bisEvent::ESI}};
constexpr SecondSegment AFTER_RESPONDING[] = {
    {Bin(1150), V8bisEvent::MRD}, {Bin(1900), V8bisEvent::CRD}, {Bin(1650), V8bisEvent::ESR}};

bool Hears(V8bisTone& tone, const Spectrum& spectrum, int bin, int shift)
{
    const auto follow = [&](int32_t& average, int first) {
        average += (spectrum.Band(first, first + BAND_BINS - 1) - average) >> shift;
    };
    follow(tone.below, bin - 1 - BAND_BINS);
    follow(tone.centre, bin - 1);
    follow(tone.above, bin - 1 + BAND_BINS);
    return tone.centre > MIN_POWER && std::max(tone.below, tone.above) < tone.centre / PROMINENCE;
}

/// True in the one block that completes the run.
bool Confirmed(Candidate& candidate, bool present, int blocks)
{
    candidate.blocks = present ? std::min(candidate.blocks, blocks) + 1 : 0;
    return candidate.blocks == blocks;
}

void V8bisDetectDualTone(V8bisDetector& d)
{
    for (const V8bisListening pair : {V8bisListening::INITIATING, V8bisListening::RESPONDING}) {
        if (d.listening != pair && d.listening != V8bisListening::BOTH)
            continue;
        Candidate& candidate = d.pairs[Raw(pair)];
        const bool lower = Hears(candidate.tones[0], d.spectrum, PAIRS[Raw(pair)][0], SLOW);
        const bool upper = Hears(candidate.tones[1], d.spectrum, PAIRS[Raw(pair)][1], SLOW);
        if (Confirmed(candidate, lower && upper, PAIR_BLOCKS)) {
            V8bisListenFor(d, d.listening);
            d.pairHeard = pair;
            d.secondSegmentBlocks = SECOND_SEGMENT_BLOCKS;
        }
    }
}

std::optional<V8bisEvent> V8bisDetectSingleTone(V8bisDetector& d)
{
    const auto choices =
        d.pairHeard == V8bisListening::INITIATING ? std::span<const SecondSegment>{AFTER_INITIATING} : AFTER_RESPONDING;
    --d.secondSegmentBlocks;
    if (d.singleHeard > 0) {
        const size_t i = d.singleHeard - 1;
        if (Hears(d.singles[i].tones[0], d.spectrum, choices[i].bin, FAST) && d.secondSegmentBlocks > 0)
            return std::nullopt;
        d.secondSegmentBlocks = d.singleHeard = 0;
        return choices[i].signal;
    }
    for (size_t i = 0; i < choices.size(); ++i) {
        Candidate& candidate = d.singles[i];
        if (Confirmed(candidate, Hears(candidate.tones[0], d.spectrum, choices[i].bin, FAST), SINGLE_BLOCKS)) {
            d.singleHeard = int(i) + 1;
            d.secondSegmentBlocks = SINGLE_END_BLOCKS;
            return std::nullopt;
        }
    }
    return std::nullopt;
}

/// QTS has a tone near the lower one of the initiating pair, but not the upper.
bool HearsQts(V8bisDetector& d)
{
    const bool lower = Hears(d.qts.tones[0], d.spectrum, Bin(1333), FAST);
    const bool upper = Hears(d.qts.tones[1], d.spectrum, Bin(2002), FAST);
    return Confirmed(d.qts, lower && !upper, QTS_BLOCKS);
}

} // namespace

void V8bisListenFor(V8bisDetector& d, V8bisListening listening)
{
    d.listening = listening;
    d.secondSegmentBlocks = d.singleHeard = 0;
    d.pairs = {};
    d.singles = {};
}

std::optional<V8bisEvent> V8bisSignalDetectorBlock(V8bisDetector& d, ConstSamples frame)
{
    d.spectrum.Analyse(frame);
    if (Confirmed(d.answerTone, Hears(d.answerTone.tones[0], d.spectrum, Bin(2100), SLOW), ANSWER_TONE_BLOCKS))
        return V8bisEvent::ANSWER_TONE;
    if (d.qtsArmed && HearsQts(d)) {
        d.qtsArmed = false;
        return V8bisEvent::QTS_DETECTED;
    }
    if (d.secondSegmentBlocks > 0)
        return V8bisDetectSingleTone(d);
    V8bisDetectDualTone(d);
    return std::nullopt;
}
