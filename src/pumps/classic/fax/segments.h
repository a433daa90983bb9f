// The transmission of V.27ter or V.29 as a list of segments, each one signal for a number of symbols.
#pragma once

#include "base/status.h"

template <typename Signal>
struct Segment {
    Signal signal;
    int symbols;
    Status announcement{}; ///< reported at its start, unless zero
};

/// For the last segment of a list.
constexpr int UNTIL_STOPPED = INT32_MAX;

template <typename Signal>
struct SegmentPlayer {
    const Segment<Signal>* segment;
    int sent;
    int untilStop;                 ///< 0 unless a stop is under way
    const Segment<Signal>* ending; ///< what follows the stop

    /// Lets the present signal go on for a while, so that the host's last bytes get out, and then plays `then`.
    void Stop(const Segment<Signal>* then)
    {
        untilStop = 64;
        ending = then;
    }

    /// Counts the symbols just made. Answers whether another segment begins: the next, or the ending of a stop.
    bool Count(int symbols, StatusSink sink)
    {
        if (untilStop > 0) {
            if ((untilStop -= symbols) > 0)
                return false;
            segment = ending;
        } else if (segment->symbols == UNTIL_STOPPED || (sent += symbols) < segment->symbols) {
            return false;
        } else {
            ++segment;
        }
        sent = 0;
        if (segment->announcement != Status{})
            Report(sink, segment->announcement);
        return true;
    }
};
