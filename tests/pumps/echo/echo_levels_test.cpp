#include "pumps/echo/echo_canceller.h"
#include "signal/dsp/scalar.h"

#include <gtest/gtest.h>

namespace {

/// The two levels after a long run of blocks of ±`amplitude` that no canceller touched.
EchoLevels Uncancelled(Sample amplitude)
{
    std::array<Sample, BLOCK_SAMPLES> block;
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<Sample>(i % 3 ? amplitude : -amplitude);
    EchoLevels levels{};
    for (int n = 0; n < 64; ++n)
        EchoMeasure(levels, block, block);
    return levels;
}

} // namespace

// The training compares the residual with the received level, so the two must agree however loud the echo.
TEST(EchoLevels, TheResidualKeepsToTheInputsScaleUpToFullScale)
{
    const EchoLevels quiet = Uncancelled(250);
    const int offset = EchoResidualBelowReference(quiet) - EchoLevelBelowReference(quiet.input);
    int previous = EchoResidualBelowReference(quiet);
    for (const Sample amplitude : {500, 1000, 2000, 4000, 8000, 16000, 32000}) {
        SCOPED_TRACE(amplitude);
        const EchoLevels levels = Uncancelled(amplitude);
        const int residual = EchoResidualBelowReference(levels);
        EXPECT_NEAR(previous - residual, 6 * UNITS_PER_DB, 2);
        EXPECT_NEAR(residual - EchoLevelBelowReference(levels.input), offset, 2);
        previous = residual;
    }
}
