// Every receive state of every pump, given something other than the signal it expects. Best run with the sanitizers.
#include "controller/core/entry_points.h"
#include "controller/core/instance.h"
#include "pumps/classic/fax/v17.h"
#include "pumps/classic/fax/v27.h"
#include "pumps/classic/fax/v29.h"
#include "pumps/classic/v22/pump.h"
#include "tests/support/pump_end.h"

#include <gtest/gtest.h>
#include <set>

namespace {

using namespace Modulation;
using Source = Sample (*)(int n, std::mt19937& random);

constexpr Source INPUTS[] = {
    [](int, std::mt19937&) { return Sample{0}; },
    [](int, std::mt19937& random) { return Sample(Sample(random()) / 16); },
    [](int, std::mt19937& random) { return Sample(random() & 1 ? INT16_MAX : INT16_MIN); },
    [](int n, std::mt19937&) { return Sample(INT16_MAX * std::sin(n * 2 * M_PI * 1800 / CODEC_RATE_HZ)); },
    [](int n, std::mt19937&) { return Sample(n * 3 % 40 < 20 ? INT16_MAX : INT16_MIN); },
};

void Feed(PumpEnd& end, Source input, double seconds)
{
    std::mt19937 random;
    for (int n = 0; n < seconds * CODEC_RATE_HZ && !end.Seen(Status::CLEARDOWN);) {
        std::array<Sample, BLOCK_SAMPLES> rx, tx;
        for (Sample& sample : rx)
            sample = input(n++, random);
        end(rx, tx);
    }
}

/// Calls `use` with the end for each input, and puts the end back as it was each time.
void WithEachInput(PumpEnd& end, const std::function<void(Source)>& use)
{
    const sim::CoreHost::Scope scope(end);
    auto* const instance = reinterpret_cast<char*>(&CoreCurrentInstance());
    const std::vector<char> memory(instance, instance + CoreGetInstanceSize());
    const auto statuses = end.statuses;
    for (const Source input : INPUTS) {
        use(input);
        std::ranges::copy(memory, instance);
        end.statuses = statuses;
    }
}

/// An end that has every input tried on it whenever it first comes to a state.
struct Tormented {
    void operator()(Samples rx, Samples tx)
    {
        end(rx, tx);
        const sim::CoreHost::Scope scope(end);
        if (visited.insert(stateOf()).second)
            WithEachInput(end, [&](Source input) { Feed(end, input, 0.3); });
    }

    PumpEnd& end;
    void* (*stateOf)();
    std::set<void*> visited;
};

template <typename Chain>
void* StateOf(const Chain& chain)
{
    return reinterpret_cast<void*>(chain.state);
}

TEST(HostileLine, TheDataPumpsSurviveItInEveryState)
{
    const std::tuple<ModulationMask, void* (*)(), size_t> pumps[] = {
        {V22, [] { return StateOf(V22Pump().rxChain); }, 15}, {V32, [] { return StateOf(V32Pump().rxChain); }, 20}};
    for (const auto& [modulation, stateOf, leastStates] : pumps) {
        PumpPair pair(modulation, UsualParameters(RateRange(1200, 19200)));
        Tormented caller{pair.caller, stateOf}, answerer{pair.answerer, stateOf};
        pair.first = std::ref(caller);
        pair.second = std::ref(answerer);
        ASSERT_TRUE(pair.Connect());
        for (PumpEnd* end : {&pair.caller, &pair.answerer}) {
            end->Post(modulation == V32 ? Message::RENEGOTIATE : Message::RETRAIN);
            pair.clock.Run(3);
        }
        EXPECT_GE(caller.visited.size(), leastStates);
        EXPECT_GE(answerer.visited.size(), leastStates);
    }
}

TEST(HostileLine, TheFaxReceiversSurviveItInEveryStateAndGiveUpAPage)
{
    const std::tuple<ModulationMask, int, void* (*)(), size_t> pumps[] = {
        {V27TER, 4800, [] { return StateOf(V27Pump().rx.chain); }, 7},
        {V29, 4800, [] { return StateOf(V29Pump().rx.chain); }, 15},
        {V29, 9600, [] { return StateOf(V29Pump().rx.chain); }, 15},
        {V17, 14400, [] { return StateOf(V32Pump().rxChain); }, 17}};
    for (const auto& [modulation, bps, stateOf, leastStates] : pumps) {
        SCOPED_TRACE(testing::Message() << std::hex << modulation << std::dec << " at " << bps);
        LeasedLine line;
        PumpEnd sender(false), end(false);
        Tormented receiver{end, stateOf};
        line.first = std::ref(receiver);
        line.second = std::ref(sender);
        for (const uint32_t options : {0u, ModeOption::V17_SHORT_TRAINING}) {
            sender.StartFax(FaxDirection::TRANSMIT, modulation, bps, options);
            end.StartFax(FaxDirection::RECEIVE, modulation, bps, options);
            line.clock.Run(2);
            line.firstStation.jack.DropOut(0.05);
            line.clock.Run(1);
            ASSERT_TRUE(end.Seen(Status::RX_DATA_MODE));
            sender.Post(Message::STOP_SERVICES);
        }
        EXPECT_GE(receiver.visited.size(), leastStates);
        WithEachInput(end, [&](Source input) {
            Feed(end, input, 16);
            // The last two hold a steady 1800 Hz, which is valid data in a phase code.
            EXPECT_TRUE(end.Seen(Status::CLEARDOWN) ||
                        (modulation == V27TER && (input == INPUTS[3] || input == INPUTS[4])))
                << std::ranges::find(INPUTS, input) - INPUTS;
        });
    }
}

} // namespace
