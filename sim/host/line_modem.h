// A hosted core at a jack, with the least that a line interface does: hook, pulses, ringing and the transmit lead.
#pragma once

#include "sim/host/core_host.h"
#include "sim/line/station.h"

namespace sim {

class LineModem : public CoreHost, public Station {
public:
    /// `extraLeadBlocks` lengthens the transmit lead except during ranging, as the bus-attached codecs do.
    explicit LineModem(Jack& socket, HostOptions options = {}, int extraLeadBlocks = 0);

private:
    struct HookEdge {
        double time;
        bool offHook;
    };

    void Obey(const StatusRecord& record) override;
    void OnBlock(Samples rx, Samples tx) override;
    void FollowRanging(Training event);
    void SchedulePulses(int pulses, int makeMs, int breakMs);
    void WatchLine();

    bool controlled;
    int extraLead;
    int blocksToSkip = 0;
    std::deque<Sample> delayed;
    std::deque<HookEdge> pulseEdges;
    bool ringing = false;
};

} // namespace sim
