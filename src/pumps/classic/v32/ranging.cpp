#include "pumps/classic/v32/ranging.h"

#include "pumps/classic/v32/modes.h"
#include "pumps/classic/v32/periodic.h"
#include "signal/dsp/filters.h"
#include "signal/dsp/vector.h"

namespace {

using enum V32Ranging::Step;

constexpr int TURN_ROUND = CODEC_RATE_HZ * 64 / V32_BAUD;
/// From a sample of a receive block to the same sample of the transmit block that answers it.
constexpr int TRANSMIT_LEAD = 2 * BLOCK_SAMPLES;
constexpr int DETECTION_DELAY = 20;
constexpr int DELAY_UNITS_PER_SAMPLE = 2;
constexpr int DELAY_BIAS = 10;

// The tones repeat after the first lag and are inverted after the second.
constexpr int PERIOD_LAG = 40;
constexpr int INVERTING_LAG = 60;

// Q14. Each passes the far modem's tones and stops the own.
constexpr Sample PASS_1800[V32Ranging::FILTER_TAPS] = {141,  1467,  -414,  2290, 183,  -2714, -3072, 5977,
                                                       5977, -3072, -2714, 183,  2290, -414,  1467,  141};
constexpr Sample PASS_600_AND_3000[V32Ranging::FILTER_TAPS] = {858,  1042, -1416, -1576, 1058,  2639, -498, 13459,
                                                               -498, 2639, 1058,  -1576, -1416, 1042, 858,  0};

constexpr int NOT_FOUND = -1;

/// Where in the newest `count` samples a reversal shows.
int FindReversal(ConstSamples filtered, int count)
{
    const auto reversedAt = [=](int position) {
        const auto against = [=](int lag) {
            return V32Classify(filtered.last(count - position - 1 + V32_CLASSIFIER_WINDOW + lag), lag);
        };
        return against(PERIOD_LAG) == Likeness::ANTI_PHASE && against(INVERTING_LAG) == Likeness::IN_PHASE;
    };
    for (int position = V32_SEARCH_STEP - 1; position < count; position += V32_SEARCH_STEP)
        if (reversedAt(position))
            return V32Bisect(position, reversedAt);
    return NOT_FOUND;
}

void ScheduleReversal(V32Ranging& ranging, int countdown)
{
    ranging.reversalPending = true;
    ranging.countdown = std::max(countdown, 0);
    ranging.sinceOwn = -TRANSMIT_LEAD - ranging.countdown;
}

} // namespace

void V32RangingStart(V32Ranging& ranging, Role role, int32_t codecDelay)
{
    ranging = {.active = true, .role = role};
    ranging.responseDelay = TURN_ROUND - codecDelay / DELAY_UNITS_PER_SAMPLE - TRANSMIT_LEAD - DETECTION_DELAY;
}

void V32RangingArm(V32Ranging& ranging)
{
    ranging.reversalPending = false;
    ranging.step = ranging.role == Role::CALLING ? AWAIT_FIRST : REVERSE_NOW;
}

bool V32RangingRxBlock(V32Ranging& ranging, ConstSamples block)
{
    const int count = Count(block);
    DspShiftIn(ranging.input, block);
    DspSlide(ranging.filtered, count);
    DspFirFilter(Samples{ranging.input}.last(count + V32Ranging::FILTER_TAPS - 1),
                 ranging.role == Role::CALLING ? PASS_600_AND_3000 : PASS_1800, 14,
                 Samples{ranging.filtered}.last(count));
    ranging.sinceOwn += count;

    if (ranging.step == REVERSE_NOW) {
        ScheduleReversal(ranging, 0);
        ranging.step = AWAIT_ANSWER;
        return false;
    }
    const int position = ranging.step == IDLE ? NOT_FOUND : FindReversal(ranging.filtered, count);
    if (position == NOT_FOUND)
        return false;
    if (ranging.step != AWAIT_FIRST) {
        // No answer can come sooner than the far modem turns round.
        if (ranging.sinceOwn + position < TURN_ROUND)
            return false;
        ranging.reversalTime = ranging.sinceOwn + position;
    }
    if (ranging.step != AWAIT_SECOND)
        ScheduleReversal(ranging, position + ranging.responseDelay);
    ranging.step = ranging.step == AWAIT_FIRST ? AWAIT_SECOND : IDLE;
    return true;
}

void V32RangingTxBlock(V32Ranging& ranging, Samples block)
{
    if (ranging.inverted)
        DspNegate16(block, block);
    if (!ranging.reversalPending)
        return;
    if (ranging.countdown >= Count(block)) {
        ranging.countdown -= Count(block);
        return;
    }
    ranging.reversalPending = false;
    ranging.inverted = !ranging.inverted;
    const Samples rest = block.subspan(ranging.countdown);
    DspNegate16(rest, rest);
}

int32_t V32RangingDelay(const V32Ranging& ranging)
{
    return std::max(DELAY_UNITS_PER_SAMPLE * (ranging.reversalTime - TURN_ROUND - DETECTION_DELAY) - DELAY_BIAS, 0);
}
