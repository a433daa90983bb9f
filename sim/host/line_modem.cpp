#include "sim/host/line_modem.h"

#include <utility>

namespace sim {
namespace {

constexpr int SIXTEENTHS_OF_MS_PER_SAMPLE = 16000 / CODEC_RATE_HZ;
constexpr int BLOCK_MS = 1000 * BLOCK_SAMPLES / CODEC_RATE_HZ;

} // namespace

LineModem::LineModem(Jack& socket, HostOptions options, int extraLeadBlocks)
    : CoreHost(options), Station(socket), controlled(options.controller), extraLead(extraLeadBlocks),
      delayed(size_t(extraLead) * BLOCK_SAMPLES)
{
    Post(Message::SET_CODEC_DELAY, CODEC_LATENCY_SAMPLES * SIXTEENTHS_OF_MS_PER_SAMPLE - 1);
}

void LineModem::Obey(const StatusRecord& record)
{
    if (record.code == Status::HOOK_STATE) {
        pulseEdges.clear();
        delayed.resize(size_t(extraLead) * BLOCK_SAMPLES);
        jack.SetOffHook(record.Get(1) == OFF_HOOK);
    } else if (record.Is(Status::DIALLING, DialEvent::PULSE_DIGIT)) {
        SchedulePulses(record.Get(2), record.Get(3), record.Get(4));
    } else if (record.code == Status::TRAINING && extraLead > 0) {
        FollowRanging(record.Get<Training>(1));
    }
}

void LineModem::FollowRanging(Training event)
{
    const bool starts =
        event == Training::PHASE2_STARTED || event == Training::RANGING_STARTED || event == Training::SECOND_ANSAM;
    if (starts && !delayed.empty()) {
        delayed.clear();
        blocksToSkip = extraLead;
    } else if (event == Training::PHASE2_FINISHED || event == Training::RANGING_FINISHED) {
        delayed.assign(size_t(extraLead) * BLOCK_SAMPLES, 0);
        Post(Message::ADD_ECHO_DELAY, Count(delayed) * SIXTEENTHS_OF_MS_PER_SAMPLE);
        Post(Message::ADD_LEAD_MS, extraLead * BLOCK_MS);
    }
}

void LineModem::SchedulePulses(int pulses, int makeMs, int breakMs)
{
    for (int i = 0; i < pulses; ++i) {
        const double start = jack.Now() + i * (makeMs + breakMs) / 1000.0;
        pulseEdges.push_back({start, false});
        pulseEdges.push_back({start + breakMs / 1000.0, true});
    }
}

void LineModem::WatchLine()
{
    for (; !pulseEdges.empty() && pulseEdges.front().time <= jack.Now(); pulseEdges.pop_front())
        jack.SetOffHook(pulseEdges.front().offHook);
    if (!controlled)
        return;
    if (const bool was = std::exchange(ringing, jack.Ringing()); was != ringing)
        Post(Message::RING_SIGNAL, ringing);
    if (jack.OffHook())
        Post(Message::LINE_CURRENT, jack.LoopCurrentMa());
}

void LineModem::OnBlock(Samples rx, Samples tx)
{
    // As the driver's sample service holds the core lock while the hardware layer posts and exchanges the block.
    const Scope scope(*this);
    WatchLine();
    if (blocksToSkip > 0)
        --blocksToSkip;
    else
        Process(rx, tx);
    if (delayed.empty())
        return;
    for (Sample& sample : tx) {
        delayed.push_back(std::exchange(sample, delayed.front()));
        delayed.pop_front();
    }
}

} // namespace sim
