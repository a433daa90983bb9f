// The 8000-Hz receive front end on its own: the echo canceller, the watch on the signal's level, and the interpolator.
#include "pumps/pcm/front_end.h"
#include "pumps/pcm/interpolator_bank.h"
#include "sim/host/core_host.h"

#include <gmock/gmock.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>

namespace {

using testing::ElementsAre;

std::vector<bool> energyReports;

void NoteEnergy(bool present)
{
    energyReports.push_back(present);
}

class FrontEnd : public testing::Test {
protected:
    FrontEnd()
    {
        energyReports.clear();
        V34RxFrontEndInit(0, 0, false, NoteEnergy);
    }

    /// Receives a block, sends one of silence or of `sent` before the next, and interpolates what is buffered.
    void Receive(std::vector<Sample> block, std::vector<Sample> sent = {})
    {
        V34RxFrontEnd8k(block);
        const PcmFrontEndState& fe = PcmFrontEnd();
        std::copy_n(fe.output.begin() + fe.writePosition - BLOCK_SAMPLES, BLOCK_SAMPLES, lastBlock.begin());
        sent.resize(BLOCK_SAMPLES);
        PcmStoreEchoReference(sent);
        for (int count; (count = V34RxFrontEndFetch(std::span{signal}.subspan(HISTORY), reference)) > 0;) {
            output.insert(output.end(), signal.begin() + HISTORY, signal.begin() + HISTORY + count);
            std::copy(signal.begin() + count, signal.begin() + HISTORY + count, signal.begin());
        }
    }

    static constexpr int HISTORY = 96;

    sim::CoreHost host;
    const sim::CoreHost::Scope scope{host};
    std::array<Sample, HISTORY + MAX_INTERPOLATED> signal{};
    std::array<Sample, MAX_INTERPOLATED> reference{};
    std::array<Sample, BLOCK_SAMPLES> lastBlock;
    std::vector<Sample> output;
};

std::vector<Sample> Tone(double amplitude, int count, double hertz = 1000, int start = 0)
{
    std::vector<Sample> tone(count);
    for (int i = 0; i < count; ++i)
        tone[i] = Sample(std::lround(amplitude * std::sin(2 * std::numbers::pi * hertz * (start + i) / 8000)));
    return tone;
}

TEST_F(FrontEnd, TellsOfTheSignalOnceOnEachCrossingOfItsHysteresis)
{
    // The level settles at 3/128 of the square of a tone's amplitude: some 3750, 900 and 230.
    for (const double amplitude : {400, 196, 100, 196, 100, 400, 196}) {
        for (int block = 0; block < 30; ++block)
            Receive(Tone(amplitude, BLOCK_SAMPLES, 1000, block * BLOCK_SAMPLES));
    }
    EXPECT_THAT(energyReports, ElementsAre(true, false, true));
}

/// A line card's echo, a short response some 60 samples after the signal left, of a random signal.
class EchoingLine : public FrontEnd {
protected:
    /// Runs `blocks` blocks and returns the mean energy of the front end's output for each.
    double Run(int blocks)
    {
        constexpr int ECHO_DELAY = 60;
        constexpr std::array RESPONSE = {0.3, -0.2, 0.12, -0.05, 0.02};
        if (sent.empty())
            sent.resize(ECHO_DELAY + RESPONSE.size());
        double residual = 0;
        for (int block = 0; block < blocks; ++block) {
            std::vector<Sample> out(BLOCK_SAMPLES), in(BLOCK_SAMPLES);
            for (int i = 0; i < BLOCK_SAMPLES; ++i) {
                out[i] = Sample(int(random() % 4001) - 2000);
                sent.push_back(out[i]);
                double echo = 0;
                for (size_t k = 0; k < RESPONSE.size(); ++k)
                    echo += RESPONSE[k] * sent[sent.size() - 1 - ECHO_DELAY - k];
                in[i] = Sample(std::lround(echo));
            }
            Receive(in, out);
            for (const Sample sample : lastBlock)
                residual += double(sample) * sample;
        }
        return residual / blocks;
    }

    std::minstd_rand random{3};
    std::vector<Sample> sent;
};

TEST_F(EchoingLine, CancelsTheEchoOfWhatItSentAndMeasuresOnlyWhileItAdapts)
{
    const auto run = [this](int blocks) { return Run(blocks); };
    V34EcEnableFilter();
    const double echo = run(20);
    EXPECT_EQ(V34EcGetInputLevel(), 0) << "cancelling without adapting measures nothing";
    V34EcAdaptStep19();
    run(1000);
    V34EcAdaptStep21();
    run(200);
    const int32_t input = V34EcGetInputLevel();
    const int64_t adapted = V34EcGetResidualLevel();
    V34EcStopAdapt();
    const double residual = run(20);
    EXPECT_LT(residual, echo / 10000) << "40 dB at least";
    EXPECT_GT(input, 0);
    EXPECT_EQ(V34EcGetInputLevel(), input);
    EXPECT_EQ(V34EcGetResidualLevel(), adapted);

    // Centring a window as long as the canceller moves it nowhere and leaves every tap.
    const auto taps = PcmFrontEnd().canceller.taps;
    V34EcCenterOnPeak();
    EXPECT_EQ(PcmFrontEnd().canceller.offset, 0);
    EXPECT_EQ(PcmFrontEnd().canceller.length, PCM_ECHO_TAPS);
    EXPECT_EQ(PcmFrontEnd().canceller.taps, taps);
    V34EcDisableFilter();
    EXPECT_GT(run(20), echo / 2) << "the echo is back";
}

TEST_F(EchoingLine, ConvergesFasterWithTwoPassesOverEachBlock)
{
    constexpr int BLOCKS = 200;
    const auto adapt = [this](bool doublePass) {
        V34RxFrontEndInit(0, 0, false, NoteEnergy);
        V34EcClearTaps(); // the reset keeps them for quick connect
        random.seed(3);
        sent.clear();
        if (doublePass)
            V34EcEnableDoublePass();
        V34EcEnableFilter();
        V34EcAdaptStep19();
        Run(BLOCKS);
        V34EcStopAdapt();
        return std::pair{V34EcGetInputLevel(), Run(10)};
    };
    const auto [singleInput, single] = adapt(false);
    const auto [doubleInput, twice] = adapt(true);
    EXPECT_LT(twice, single / 8);
    EXPECT_EQ(doubleInput, singleInput) << "the input is measured once a block, whatever the taps";
}

TEST_F(FrontEnd, FollowsTheFarClockAndTakesAnInputSampleMoreOrLessAsThePhaseWraps)
{
    constexpr double HERTZ = 1000;
    for (const double drift : {0.0, 3e-4, -3e-4}) {
        SCOPED_TRACE(drift);
        V34RxFrontEndInit(0, 0, false, NoteEnergy);
        PcmFrontEnd().timingDrift = int32_t(std::ldexp(drift, 36));
        output.clear();
        for (int block = 0; block < 300; ++block)
            Receive(Tone(8000, BLOCK_SAMPLES, HERTZ, block * BLOCK_SAMPLES));

        // Each output is 1 + drift input samples on from the last, so the phase wraps four times in the run. The
        // halving at the input is made up for.
        const double radians = 2 * std::numbers::pi * HERTZ * (1 + drift) / 8000;
        const auto component = [&](size_t from) {
            std::complex<double> sum;
            for (size_t i = from; i < from + 480; ++i)
                sum += std::polar(2.0 / 480, -radians * double(i)) * double(output[i]);
            return sum;
        };
        const std::complex<double> first = component(480);
        EXPECT_NEAR(std::abs(first), 8000, 8000 * 0.02);
        for (size_t from = 960; from + 480 <= output.size(); from += 480)
            ASSERT_LT(std::abs(component(from) / first - 1.0), 0.003) << from;
    }
}

} // namespace
