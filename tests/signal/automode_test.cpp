// The data-call start-up and the automode monitor, against far ends made of tones.
#include "link/data_link.h"
#include "link/framers/async.h"
#include "signal/framework/automode_detectors.h"
#include "signal/framework/start_parameters.h"
#include "tests/support/tones.h"
#include "tests/support/two_modems.h"

#include <cmath>
#include <gmock/gmock.h>
#include <numbers>

namespace {

using namespace Modulation;
using Signal = std::vector<Sine>;
using Modulations = std::vector<ModulationMask>;
using enum Role;

constexpr ModulationMask LEGACY = V25 | V21 | V22 | V23 | V32;

/// V.22's scrambled data: a raised cosine with 75 % roll-off.
Signal Scrambled(double carrier)
{
    Signal lines;
    for (double offset = -500; offset <= 500; offset += 23) {
        const double amplitude = std::cos(std::max(std::abs(offset) - 75, 0.0) / 450 * std::numbers::pi / 2);
        lines.push_back({carrier + offset, 20 * std::log10(amplitude) - 14.2});
    }
    return lines;
}

const Signal ANS{{2100, 0}}, AA{{1800, 0}}, AC{{600, -3}, {3000, -3}}, ONES{{2250, -0.3}, {2850, -11.7}};

Signal At(double dbm, Signal signal)
{
    for (Sine& line : signal)
        line.dbm += dbm;
    return signal;
}

TEST(Automode, EachSignalRaisesItsOwnFlagsThroughOurEcho)
{
    const struct {
        Role role;
        ModulationMask trying;
        Signal echo, far;
        ModulationMask flags;
    } cases[] = {
        {ANSWERING, V25, ANS, {}, 0},
        {ANSWERING, V25, ANS, AA, V32},
        {ANSWERING, V25, ANS, {{980, 0}}, V21},
        {ANSWERING, V25, ANS, {{390, 0}}, V23},
        {ANSWERING, V25, ANS, Scrambled(1200), V22},
        {ANSWERING, V22, ONES, {}, 0},
        {ANSWERING, V22, ONES, Scrambled(1200), V22},
        {ANSWERING, V22, ONES, {{980, 0}}, V21},
        {ANSWERING, V22, ONES, {{1270, 0}}, BELL103 | V22},
        {ANSWERING, V32, AC, {}, 0},
        {ANSWERING, V32, AC, AA, V32},
        {ANSWERING, V21, {{1650, 0}}, {{980, 0}}, V21},
        {ANSWERING, BELL103, {{2225, 0}}, {{1070, 0}}, V22 | V21},
        {ANSWERING, V23, {{1300, 0}}, {{390, 0}}, V23},
        {CALLING, V8, {{980, -3}, {1180, -3}}, ANS, V25},
        {CALLING, V8, {}, {{2085, 0}}, V25},
        {CALLING, V8, {}, {{2115, 0}}, V25},
        {CALLING, V8, {}, {{2225, 0}}, BELL103},
        {CALLING, V8, {}, ONES, V22 | BELL103},
        {CALLING, V8, {}, {{2250, -1.3}, {2850, -16}, {1800, -7}}, V22 | BELL103},
        {CALLING, V8, {}, AC, V32},
        {CALLING, V8, {}, {{1300, 0}}, V23},
        {CALLING, V8, {}, {{1650, 0}}, V21},
        {CALLING, V8, {}, {{440, -3}, {480, -3}}, 0},
        {CALLING, V32, AA, {}, 0},
        {CALLING, V32, AA, ANS, V25},
        {CALLING, V32, AA, AC, V32},
        {CALLING, V32, AA, ONES, V22 | BELL103},
        {CALLING, V32, AA, {{1650, 0}}, V21},
        {CALLING, V32, AA, {{1300, 0}}, V23},
    };
    for (const auto& c : cases) {
        for (const double dbm : {-15, -38}) {
            Signal line = At(-20, c.echo);
            std::ranges::copy(At(dbm, c.far), std::back_inserter(line));
            const auto samples = Tones(line, 2.6, FRAME_RATE_HZ);

            AutomodeDetectors detectors{c.role};
            AutoSelectProbeFilter(detectors, c.trying);
            ModulationMask flags = 0;
            for (size_t at = 0; at < samples.size(); at += BLOCK_SAMPLES)
                flags |= AutoDetectSignals(detectors, ConstSamples{samples}.subspan(at, BLOCK_SAMPLES));
            EXPECT_EQ(flags, c.flags) << "row " << &c - cases << " at " << dbm << " dBm";
        }
    }
}

struct Call : sim::CoreHost {
    Call(Role role, ModulationMask mask, const PumpStartParameters& parameters) : CoreHost({.controller = false})
    {
        CoreMessage start = StartMessage(Message::START_DATA_CALL, role, mask, parameters);
        started = Post(start);
    }

    Modulations Reported(Training step) const
    {
        Modulations list;
        for (const StatusRecord& status : statuses)
            if (status.Is(Status::TRAINING, step))
                list.push_back(status.Get<ModulationMask>(2));
        return list;
    }

    bool started;
};

constexpr PumpStartParameters AUTOMODE{.rateMask = RateRange(75, 33600), .modeOptions = ModeOption::AUTOMODE};

TEST(Automode, TriesThePumpsInTurn)
{
    const struct {
        Role role;
        ModulationMask mask;
        std::vector<std::pair<Signal, double>> far;
        Modulations tried, selected;
    } cases[] = {
        {ANSWERING, LEGACY, {{{}, 1}, {AA, 0.6}}, {V25, NONE, V32}, {V32}},
        {ANSWERING, LEGACY, {{{}, 4}, {{{980, 0}}, 4}}, {V25, NONE, V22, V32, V21}, {V21}},
        {ANSWERING, LEGACY, {{{}, 4}, {{{390, 0}}, 6}}, {V25, NONE, V22, V32, V21, V23}, {V23}},
        {ANSWERING, LEGACY, {{{}, 4}, {{{1270, 0}}, 1}}, {V25, NONE, V22, BELL103}, {BELL103}},
        {CALLING, LEGACY, {{ANS, 2}, {{}, 0.075}, {AC, 0.4}}, {V32}, {V32}},
        {CALLING, LEGACY, {{ANS, 3}, {{}, 0.075}, {ONES, 0.4}}, {V32, V22}, {}},
        {CALLING, LEGACY, {{ONES, 2.9}, {AC, 0.5}}, {V32}, {V32}},
        {CALLING, LEGACY, {{ANS, 3}, {{}, 0.075}, {{{1650, 0}}, 0.5}}, {V32, V21}, {V21}},
        {CALLING, LEGACY & ~V32, {{ANS, 3}, {{{1300, 0}}, 2.6}}, {V23}, {V23}},
        {CALLING, V22 | BELL103, {{{{2225, 0}}, 3.5}}, {BELL103}, {BELL103}},
    };
    for (const auto& c : cases) {
        Call call(c.role, c.mask, AUTOMODE);
        for (const auto& [signal, seconds] : c.far)
            Play(call, Tones(At(-30, signal), seconds));
        EXPECT_EQ(call.Reported(Training::AUTOMODE_TRYING), c.tried) << "row " << &c - cases;
        EXPECT_EQ(call.Reported(Training::AUTOMODE_COMPLETED), c.selected) << "row " << &c - cases;
    }
}

/// V.21 channel 1 at 8000 Hz, raw bits at 300 bit/s, at -20 dBm.
std::vector<Sample> V21Channel1(const std::vector<int>& bits)
{
    constexpr double SAMPLES_PER_BIT = double(CODEC_RATE_HZ) / 300, PEAK = 0.1 * 1.414 * 21660;
    std::vector<Sample> samples(size_t(bits.size() * SAMPLES_PER_BIT));
    double phase = 0;
    for (size_t n = 0; n < samples.size(); ++n) {
        phase += 2 * std::numbers::pi * (bits[size_t(n / SAMPLES_PER_BIT)] ? 980 : 1180) / CODEC_RATE_HZ;
        samples[n] = Sample(std::lround(PEAK * std::sin(phase)));
    }
    return samples;
}

// A caller that sends CM is a V.8 modem, however long its menus take to come twice alike: the monitor, whose bands
// take the CM for V.21, must not start another pump in its place.
TEST(Automode, ACallersMenuIsNotTakenForV21)
{
    Call call(ANSWERING, V34 | V8 | LEGACY, AUTOMODE);
    Play(call, Tones({}, 3));
    std::vector<int> bits;
    for (int copy = 0; copy < 20; ++copy) {
        bits.insert(bits.end(), 10, 1);
        // The sync, then a menu that differs from the one before.
        for (const int octet : {0xE0, 0xC1, copy % 2 ? 0x05 : 0x45, 0x10}) {
            bits.push_back(0);
            for (int bit = 0; bit < 8; ++bit)
                bits.push_back(octet >> bit & 1);
            bits.push_back(1);
        }
    }
    Play(call, V21Channel1(bits));
    EXPECT_EQ(call.Reported(Training::AUTOMODE_TRYING), Modulations{V34});
    EXPECT_THAT(call.Reported(Training::AUTOMODE_COMPLETED), testing::IsEmpty());
}

TEST(Automode, FindsAFixedFarEndInBothRoles)
{
    const std::pair<std::string, ModulationMask> cases[] = {{"V21", V21}, {"V23C", V23}, {"B212", V22}};
    for (const auto& [name, modulation] : cases) {
        for (const bool callerIsFixed : {false, true}) {
            SCOPED_TRACE(name + (callerIsFixed ? " calls" : " answers"));
            const std::string fixed = "AT\\N0+MS=" + name + ",0", automatic = "AT\\N0";
            TwoModems modems({.lossDb = 20, .snrDb = 25, .nearEchoDb = 12});
            const auto connected = modems.Connect(callerIsFixed ? fixed : automatic, callerIsFixed ? automatic : fixed);
            EXPECT_TRUE(connected);
            if (!connected)
                continue;
            const StatusRecord* reported = (callerIsFixed ? modems.answerer : modems.caller).Last(Status::MODULATION);
            EXPECT_TRUE(reported && reported->Get<ModulationMask>(1) == modulation);
            modems.clock.Run(2);
            modems.caller.Take();
            modems.answerer.Take();
            EXPECT_TRUE(modems.Transfer(20, 4));
        }
    }
}

TEST(Automode, ClearsDownAfterTenRounds)
{
    Call call(ANSWERING, V21, AUTOMODE);
    call.Run(25);
    EXPECT_THAT(call.Reported(Training::AUTOMODE_TRYING), testing::Contains(V21).Times(10));
    EXPECT_EQ(call.Seen(Status::CLEARDOWN), 1);
}

TEST(DataCall, StartsOnlyAModulationThatHasAnAllowedRate)
{
    const Call slow(CALLING, V34 | V32 | V22 | V21, {.rateMask = RateBit(300)});
    EXPECT_TRUE(slow.Seen(Status::MODULATION, V21));
    const Call split(ANSWERING, V23, {.rateMask = RateBit(75) | RateBit(1200)});
    EXPECT_TRUE(split.Seen(Status::RX_RATE, RateBit(75)) && split.Seen(Status::TX_RATE, RateBit(1200)));
    EXPECT_FALSE(Call(CALLING, V23, {.rateMask = RateRange(300, 1200)}).started);
}

TEST(DataCall, TheLocalDigitalLoopReturnsBytesUntilItIsEnded)
{
    sim::CoreHost host({.controller = false});
    const auto test = [&](TestFunction function) {
        CoreMessage message = StartMessage(Message::LOOPBACK_TEST, CALLING, V21, {.callFunction = Raw(function)});
        return host.Post(message);
    };
    ASSERT_TRUE(test(TestFunction::LOCAL_DIGITAL_LOOP));
    host.Post(Message::START_DATA_LINK, LinkMode::ASYNC, FORMAT_8N1);
    host.Send("there and back");
    host.Run(0.1);
    EXPECT_EQ(host.Take(), "there and back");
    EXPECT_TRUE(test(TestFunction::NONE));
    EXPECT_FALSE(test(TestFunction::NONE));
    EXPECT_EQ(host.Seen(Status::TRAINING, Training::LOCAL_DIGITAL_LOOP_FINISHED), 1);
}

} // namespace
