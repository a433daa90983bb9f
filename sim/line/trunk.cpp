#include "sim/line/trunk.h"

#include <algorithm>

namespace sim {
namespace {

constexpr int SIGNALLING_PERIOD = 6;
static_assert(BLOCK_SAMPLES % SIGNALLING_PERIOD == 0);

constexpr Biquad NO_FILTER{1, 0, 0, 0, 0};

int Filtered(Biquad& filter, int sample)
{
    return std::clamp(int(std::lround(filter.Filter(sample))), INT16_MIN, INT16_MAX);
}

} // namespace

LineSettings PcmLoop()
{
    return {.lossDb = 6, .snrDb = 58, .sendLevelDbm = -12, .nearEchoDb = 18};
}

Trunk::Trunk(Exchange& exchange, const std::string& number, DigitalTerminal& equipment, const TrunkSettings& trunk)
    : Station(exchange.AddSubscriber(number)), settings(trunk), terminal(equipment),
      antiAliasing(trunk.lineCardFilters ? LINE_CARD_FILTER : NO_FILTER), smoothing(antiAliasing)
{
    jack.SetReferenceLevel(RMS_AT_0_DBM0);
    exchange.OnTime([this](const Jack& recording, double seconds) {
        while (&recording != &jack && jack.Now() + BLOCK_SAMPLES / jack.SampleRate() <= seconds)
            Step();
    });
}

uint8_t Trunk::Rob(uint8_t code, int position) const
{
    return code | (settings.robbedBits >> position % SIGNALLING_PERIOD & 1);
}

void Trunk::OnBlock(Samples rx, Samples tx)
{
    if (jack.Ringing()) {
        jack.SetOffHook(true);
        terminal.Answer();
        return;
    }
    if (jack.OffHook() && !jack.Connected()) {
        jack.SetOffHook(false);
        terminal.Release();
    }
    if (!jack.OffHook())
        return;

    const Law law = settings.law;
    std::array<uint8_t, BLOCK_SAMPLES> upstream;
    std::array<uint8_t, BLOCK_SAMPLES> downstream;
    downstream.fill(G711Encode(law, 0));
    for (int i = 0; i < BLOCK_SAMPLES; ++i)
        upstream[i] = Rob(G711Encode(law, Filtered(antiAliasing, rx[i])), i);
    jack.SetOffHook(terminal.Transfer(upstream, downstream));

    const double pad = FromDb(-settings.padDb);
    for (int i = 0; i < BLOCK_SAMPLES; ++i) {
        uint8_t code = downstream[i];
        if (settings.padDb != 0)
            code = G711Encode(law, int(std::lround(pad * G711Decode(law, code))));
        tx[i] = Sample(Filtered(smoothing, G711Decode(law, Rob(code, i))));
    }
}

} // namespace sim
