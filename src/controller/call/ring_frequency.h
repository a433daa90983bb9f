// Measures the frequency of the ring voltage that leaks into the received samples.
#pragma once

#include "base/status.h"

struct RingFrequencyState {
    StatusSink sink;
    int32_t halfRate; ///< Hz

    struct Cycles {
        int32_t fast; ///< two running means; their difference is the signal without DC and hiss
        int32_t slow;
        bool above;
        int32_t run;     ///< samples of the present half cycle
        int32_t lastRun; ///< and of the one before
        int32_t area;
        int32_t halfCycles;
        int32_t count; ///< of the half cycles summed in total
        int32_t total;
        int32_t frequency; ///< Hz, as last reported
    } cycles;
};

RingFrequencyState& RingFrequency();

void RingFreqStart(StatusSink sink, int rateHz);
/// Reports Status::RING_FREQUENCY whenever the estimate changes.
void RingFreqBlock(ConstSamples block);
