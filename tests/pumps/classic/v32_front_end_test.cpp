// The V.32 receiver's work on whole samples.
#include "pumps/classic/v32/front_end.h"
#include "sim/host/core_host.h"

#include <gtest/gtest.h>

namespace {

TEST(V32FrontEnd, TheEchoProbeHearsOnlyWhatFollowsItsStart)
{
    sim::CoreHost host{{.controller = false}};
    const sim::CoreHost::Scope scope{host};
    V32FrontEndState front;
    V32ResetFrontEnd(front, V32EchoGuard::NOTCH_600_AND_3000);
    static const V32EchoRing ring{};
    // 1800 Hz, a quarter turn a sample: periodic at every lag that the detector tries.
    std::array<Sample, V32_GROUP_SAMPLES> tone;
    for (int n = 0; n < V32_GROUP_SAMPLES; ++n)
        tone[n] = static_cast<Sample>(n % 2 ? 0 : n % 4 ? -8000 : 8000);
    const auto hear = [&] {
        V32Detections found{};
        V32FrontEnd(front, tone, ring, 0, found);
        return found;
    };

    V32EchoProbe(front, true);
    for (int group = 0; group < 2; ++group)
        hear();
    EXPECT_TRUE(hear().periodic);

    // The tone goes on between two probes; the second must not take what came before it for its echo.
    V32EchoProbe(front, false);
    hear();
    V32EchoProbe(front, true);
    const V32Detections first = hear();
    EXPECT_FALSE(first.periodic);
    EXPECT_TRUE(first.signalStart);
    hear();
    EXPECT_TRUE(hear().periodic);
}

} // namespace
