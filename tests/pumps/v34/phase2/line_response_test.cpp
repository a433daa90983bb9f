// The analysis of channels that the simulated line cannot be made into.
#include "pumps/v34/phase2/line_response.h"
#include "pumps/v34/phase2/rate_projection.h"
#include "sim/host/core_host.h"

#include <cmath>
#include <gtest/gtest.h>
#include <numbers>

namespace {

/// Has the probing receiver hear L2 through a channel with a gain and a phase for each frequency.
class Phase2Analysis : public testing::Test {
protected:
    void Hear(const std::function<double(double)>& gain, const std::function<double(double)>& turns)
    {
        V34Phase2InitProbeReceiver(rx, 0, 2);
        for (int start = 0; start < 4000; start += PHASE2_FRAME) {
            std::array<Sample, PHASE2_FRAME> frame;
            for (int i = 0; i < PHASE2_FRAME; ++i) {
                double sum = 0;
                for (const ProbeTone tone : PROBE_TONE_TABLE) {
                    const double hertz = 150 * tone.bin;
                    const double phase = hertz * (start + i) / PHASE2_RATE_HZ + 0.5 * tone.inverted + turns(hertz);
                    sum += 500 * gain(hertz) * std::cos(2 * std::numbers::pi * phase);
                }
                frame[i] = Sample(std::lround(sum));
            }
            V34Phase2ReceiveProbeSignal(rx, frame);
        }
        delay = V34Phase2GroupDelay(rx);
        V34Phase2SynthesizeResponse(V34Phase2ToneLevels(rx).level, delay, response);
    }

    sim::CoreHost host{{.controller = false}};
    sim::CoreHost::Scope scope{host};
    ProbeReceiver rx;
    ToneValues delay;
    LineResponse response;
};

double Flat(double)
{
    return 1;
}

} // namespace

TEST_F(Phase2Analysis, GroupDelayLengthensTheTailOfTheImpulseResponse)
{
    Hear(Flat, Flat);
    const ImpulseSpans flat = V34Phase2ImpulseSpans(response);
    EXPECT_EQ(V34DetectNotch(response), 0);

    // A parabola about 1600 Hz that reaches 9 ms at 3675 Hz, which is more than a period of the signal.
    const double curvature = 0.009 / std::pow(2075, 2);
    Hear(Flat, [&](double hertz) { return -curvature * std::pow(hertz - 1600, 3) / 3; });
    EXPECT_NEAR(delay.back() / 256.0, 9, 0.2);
    EXPECT_NEAR(delay.front() / 256.0, 1000 * curvature * std::pow(1600 - 225, 2), 0.2);
    const ImpulseSpans dispersed = V34Phase2ImpulseSpans(response);
    EXPECT_LT(flat.whole, 7 * 256);
    EXPECT_GT(dispersed.whole - dispersed.precursor, 9 * 256);
    EXPECT_LE(dispersed.precursor, flat.precursor);
}

TEST_F(Phase2Analysis, FindsANotch)
{
    Hear([](double hertz) { return hertz == 2700 ? 0.05 : 1; }, Flat);
    EXPECT_NEAR(V34DetectNotch(response) / 16.0, 2700, 75);
}

TEST(Phase2Projection, AHoleInTheBandRulesOutTheTwoWidestSymbolRates)
{
    ToneValues snr;
    snr.fill(35 * 16);
    snr[9] = 15 * 16;
    SymbolRateProjections projections{};
    for (int symbolRate = 0; symbolRate < V34_SYMBOL_RATES; ++symbolRate)
        V34ProjectDataRates(symbolRate, snr, {true, true}, projections);
    EXPECT_GE(projections[SYMBOL_RATE_3000].maxRate, 9);
    EXPECT_EQ(projections[SYMBOL_RATE_3200].maxRate, 0);
    EXPECT_EQ(projections[SYMBOL_RATE_3429].maxRate, 0);
}
