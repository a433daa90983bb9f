// Two pumps train on a simulated line, and carry data at the rate that it allows.
#include "pumps/v34/receive/receive_filters.h"
#include "signal/dsp/filters.h"
#include "sim/line/networks.h"
#include "tests/support/v34_link.h"

#include <gtest/gtest.h>
#include <optional>
#include <set>

namespace {

PumpStartParameters With(uint32_t PumpStartParameters::*word, uint32_t value)
{
    PumpStartParameters parameters = V34_DEFAULTS;
    parameters.*word = value;
    return parameters;
}

PumpStartParameters Toggled(uint32_t PumpStartParameters::*word, uint32_t bits)
{
    return With(word, V34_DEFAULTS.*word ^ bits);
}

void ExpectCleanLink(V34Link& link, int bps, double seconds = 2)
{
    ASSERT_TRUE(link.Connect(30));
    EXPECT_EQ(link.BadBytesIn(seconds), 0);
    for (V34Station* modem : {&link.caller, &link.answerer}) {
        EXPECT_EQ(modem->RxBps(), bps);
        EXPECT_EQ(modem->TxBps(), bps);
        EXPECT_EQ(modem->Seen(Status::TRAINING, Training::PHASE3_STARTED), 1);
    }
}

TEST(V34Training, ReachesTheTopRateOfEachSymbolRateOnEitherCarrier)
{
    constexpr int TOP_RATES[] = {21600, 26400, 26400, 28800, 31200, 33600};
    for (int index = 0; index < V34_SYMBOL_RATES; ++index) {
        SCOPED_TRACE(V34SymbolRateTable[index]);
        PumpStartParameters calling = With(&PumpStartParameters::v34Options, V34Option::SymbolRate(index));
        PumpStartParameters answering = calling;
        if (index != SYMBOL_RATE_3429) {
            calling.modeOptions &= ~ModeOption::PresetHighCarrier(index);
            answering.modeOptions &= ~(ModeOption::PresetHighCarrier(index) / 2);
        }
        // The carrier loop starts from phase 2's estimate of the shift, in the unit of each symbol rate.
        constexpr double SHIFT_HZ = 5;
        V34Link link({.shiftHz = SHIFT_HZ}, calling, answering);
        ExpectCleanLink(link, TOP_RATES[index]);
        for (V34Station* modem : {&link.caller, &link.answerer}) {
            EXPECT_GT(modem->SnrDb(), 38.5);
            EXPECT_NEAR(modem->Measured(Measurement::FREQUENCY_OFFSET, 256), SHIFT_HZ, 0.05);
        }
    }
}

TEST(V34Training, HoldsAgainstEveryImpairmentAndReportsIt)
{
    const sim::LineSettings lines[] = {
        {.delayMs = 20, .clockOffsetPpm = 100, .shiftHz = -7, .nearEchoDb = 5},
        {.delayMs = 50, .clockOffsetPpm = -100, .shiftHz = 7, .slopeDb = 8, .nearEchoDb = 5, .farEchoDb = 25},
        {.delayMs = 300, .lowEdgeHz = 250, .highEdgeHz = 3500, .inverted = true, .farEchoDb = 25},
    };
    for (const sim::LineSettings& line : lines) {
        SCOPED_TRACE(line.delayMs);
        V34Link link(line);
        ExpectCleanLink(link, 33600, 10);
        for (V34Station* modem : {&link.caller, &link.answerer}) {
            EXPECT_GT(modem->SnrDb(), 38);
            EXPECT_NEAR(modem->Measured(Measurement::TIMING_OFFSET),
                        (modem == &link.caller ? -1 : 1) * line.clockOffsetPpm, 1);
            EXPECT_NEAR(modem->Measured(Measurement::FREQUENCY_OFFSET, 256), line.shiftHz, 0.05);
            EXPECT_EQ(modem->Seen(Status::TRAINING, Training::FAR_CANCELLER_OFF), !line.farEchoDb);
            EXPECT_EQ(modem->Seen(Status::TRAINING, Training::JITTER_CANCELLER_OFF), 1);
        }
    }
}

TEST(V34Training, FollowsAnEchoThatChangesDuringTheCall)
{
    V34Link link;
    std::vector<Sample> own(124);
    double leak = 0;
    link.caller.jack.onPlay = [&](ConstSamples block) { own.insert(own.end(), block.begin(), block.end()); };
    link.caller.onHear = [&](Samples block) {
        for (size_t i = 0; i < block.size(); ++i)
            block[i] = Sample(block[i] + std::lround(leak * own[i]));
        own.erase(own.begin(), own.begin() + Count(block));
    };
    ASSERT_TRUE(link.Connect());
    // In the end the new echo is only 25 dB below the signal.
    for (int second = 0; second < 20; ++second) {
        leak += 0.0005;
        ASSERT_EQ(link.BadBytesIn(1), 0) << second;
    }
}

TEST(V34Training, CancelsPhaseJitter)
{
    V34Link link({.nearEchoDb = {}});
    std::vector<Sample> history(Count(V34_HILBERT));
    int time = 0;
    link.answerer.onHear = [&](Samples block) {
        history.insert(history.end(), block.begin(), block.end());
        DspFirFilter(history, V34_HILBERT, 15, block);
        for (size_t i = 0; i < block.size(); ++i) {
            const double angle = 0.06 * std::sin(2 * M_PI * 60 * time++ / CODEC_RATE_HZ);
            block[i] = Sample(std::lround(history[i + 31] * std::cos(angle) - block[i] * std::sin(angle)));
        }
        history.erase(history.begin(), history.begin() + Count(block));
    };
    ASSERT_TRUE(link.Connect());
    EXPECT_EQ(link.answerer.Seen(Status::TRAINING, Training::JITTER_CANCELLER_OFF), 0);
    EXPECT_GT(link.answerer.SnrDb(), 37); // 27 dB without the canceller
    EXPECT_EQ(link.BadBytesIn(3), 0);
}

TEST(V34Training, RidesThroughASmallPhaseHitAndRenegotiatesAtOnceAfterALargeOne)
{
    // Well after the start of data, when a new rate is no longer left alone.
    constexpr double HIT_SECONDS = 16;
    const struct {
        double degrees;
        double mostErroredSeconds;
    } hits[] = {{4, 0.1}, {20, 3.5}, {45, 3.5}};
    for (const auto& [degrees, mostErroredSeconds] : hits) {
        SCOPED_TRACE(degrees);
        sim::LineSettings line;
        line.impairments.phaseHits = {degrees, HIT_SECONDS};
        V34Link link(line);
        ASSERT_TRUE(link.Connect());
        ASSERT_LT(link.clock.Now(), HIT_SECONDS - 1);
        link.clock.Run(HIT_SECONDS - 0.5 - link.clock.Now());
        std::optional<double> first;
        double last = 0;
        for (int window = 0; window < 600; ++window)
            if (link.BadBytesIn(0.01) != 0) {
                last = link.clock.Now();
                first = first.value_or(last);
            }
        ASSERT_TRUE(first);
        EXPECT_LT(last - *first, mostErroredSeconds);
        EXPECT_EQ(link.BadBytesIn(1), 0);
    }
}

// A step of the line's gain scales the received constellation past its decisions, which then teach the equaliser
// nothing; the call renegotiates. Its S gives the new level, and the data go on at the rate that the line carries,
// without clipping in the front end.
TEST(V34Training, RenegotiatesAtTheNewLevelAfterAGainStep)
{
    constexpr double RECOVERED_SECONDS = 10;
    // A quiet line at 33600 bit/s, and the radio link's medium loops with a pad, at 31200.
    sim::LineSettings padded = sim::AnalogueCall(*sim::FindNetwork("hits"));
    padded.impairments.phaseHits = padded.impairments.dropouts = {};
    // Up, and down again as long after: while a new rate is still left alone, and well after.
    for (const double stepSeconds : {12, 16})
        for (sim::LineSettings line : {sim::LineSettings{}, padded}) {
            SCOPED_TRACE(testing::Message() << line.lossDb << " dB at " << stepSeconds << " s");
            line.impairments.gainHits = {6, stepSeconds};
            V34Link link(line);
            ASSERT_TRUE(link.Connect());
            ASSERT_LT(link.clock.Now(), stepSeconds - 1);
            const int bps = link.caller.RxBps();
            const int exceptions = link.caller.Seen(Status::EXCEPTION) + link.answerer.Seen(Status::EXCEPTION);
            link.clock.Run(stepSeconds + RECOVERED_SECONDS - link.clock.Now());
            EXPECT_EQ(link.BadBytesIn(2), 0);
            EXPECT_EQ(link.caller.Seen(Status::EXCEPTION) + link.answerer.Seen(Status::EXCEPTION), exceptions);
            for (V34Station* modem : {&link.caller, &link.answerer}) {
                EXPECT_TRUE(modem->InDataMode());
                EXPECT_GE(modem->RxBps(), bps);
                EXPECT_GE(modem->Seen(Status::RENEGOTIATION) + modem->Seen(Status::REMOTE_RENEGOTIATION), 1);
                // The errors of decisions gone astray, until the renegotiation, are none of the line's steady tail.
                EXPECT_EQ(V34RxTailPenalty(modem->Pump().rx), 0);
            }
        }
}

// The training after a fallback reads the padded line up to a decibel better than the data before it did, but a step
// of the gain raises the codec's noise with the signal: 33600 bit/s would fail on it as 31200 did not. Whichever
// modem finds the line worse first, neither direction comes back at a rate above the one that failed.
TEST(V34Training, FallsBackNoHigherThanTheRateThatFailed)
{
    constexpr double RECOVERED_SECONDS = 10;
    sim::LineSettings line = sim::AnalogueCall(*sim::FindNetwork("hits"));
    line.impairments.phaseHits = line.impairments.dropouts = {};
    for (const double stepSeconds : {12, 16})
        for (line.seed = 1; line.seed <= 12; ++line.seed) {
            SCOPED_TRACE(testing::Message() << "seed " << line.seed << ", step at " << stepSeconds << " s");
            line.impairments.gainHits = {6, stepSeconds};
            V34Link link(line);
            ASSERT_TRUE(link.Connect());
            const int bps = link.caller.RxBps();
            link.clock.Run(stepSeconds + RECOVERED_SECONDS - link.clock.Now());
            for (V34Station* modem : {&link.caller, &link.answerer}) {
                EXPECT_GE(modem->Seen(Status::FALLBACK) + modem->Seen(Status::REMOTE_RENEGOTIATION), 1);
                EXPECT_EQ(modem->RxBps(), bps);
                EXPECT_EQ(modem->TxBps(), bps);
            }
        }
}

// A phase hit makes the call renegotiate, and a step of the gain comes during its TRN, too late for S to have found
// it: the SNR at MP then grants 2400 bit/s at most, which 3429 baud lacks. The modems retrain, and do not clear down.
TEST(V34Training, RetrainsWhenARenegotiationFindsNoRateThatItsSymbolRateHas)
{
    constexpr double HIT_SECONDS = 20;
    sim::LineSettings line = sim::AnalogueCall(*sim::FindNetwork("hits"));
    line.impairments.dropouts = {};
    line.impairments.phaseHits = {20, HIT_SECONDS};
    for (const double stepAfter : {4.4, 4.6}) {
        SCOPED_TRACE(stepAfter);
        line.impairments.gainHits = {-6, HIT_SECONDS + stepAfter};
        V34Link link(line);
        ASSERT_TRUE(link.Connect());
        link.clock.Run(HIT_SECONDS + stepAfter - link.clock.Now());
        // Before the next hit.
        EXPECT_TRUE(link.Connect(HIT_SECONDS - stepAfter - 1));
        for (V34Station* modem : {&link.caller, &link.answerer}) {
            EXPECT_EQ(modem->Seen(Status::CLEARDOWN), 0);
            EXPECT_EQ(modem->Seen(Status::TRAINING, Training::PHASE3_STARTED), 2);
        }
    }
}

TEST(V34Training, EachDirectionTakesTheOptionsThatItsReceiverAsksFor)
{
    using namespace ModeOption;
    const auto mode = &PumpStartParameters::modeOptions;
    V34Link link({}, Toggled(mode, V34_TRELLIS.Placed(1) | V34_SHAPING | V34_16_POINT_TRN),
                 Toggled(mode, V34_TRELLIS.Placed(2) | V34_NONLINEAR));
    ExpectCleanLink(link, 33600);
    const auto options = [](const V34FrameParameters& f) {
        return std::tuple(int(f.trellisStates), f.shaping, f.nonlinear);
    };
    EXPECT_EQ(options(link.answerer.Pump().tx.encoder.frame), std::tuple(32, false, true));
    EXPECT_EQ(options(link.caller.Pump().tx.encoder.frame), std::tuple(64, true, false));
    EXPECT_GT(link.caller.auxHeard.good, 30);
    EXPECT_EQ(link.caller.auxHeard.bad, 0);
}

TEST(V34Training, PrecodesTheLowestRates)
{
    for (const int bps : {2400, 4800}) {
        V34Link link({.lowEdgeHz = 500, .highEdgeHz = 2800},
                     With(&PumpStartParameters::rateMask, RateRange(2400, bps)));
        ExpectCleanLink(link, bps);
        EXPECT_TRUE(link.caller.Pump().tx.encoder.frame.precoderOn);
    }
}

TEST(V34Training, KeepsPrecodingWhenLaterMpsAreOfType0)
{
    V34Link link({.lowEdgeHz = 500, .highEdgeHz = 2800}, With(&PumpStartParameters::rateMask, RateRange(2400, 4800)));
    ASSERT_TRUE(link.clock.RunUntil([&] { return link.caller.Pump().mpReceived; }, 20));
    V34Mp& mp = link.answerer.Pump().localMp;
    mp.words[0] &= ~MpField::TYPE_1;
    mp.words[mp.WordCount() - 1] = mp.words.back();
    V34QueueMp(link.answerer.Pump().tx.bits, mp);

    ExpectCleanLink(link, 4800);
    EXPECT_FALSE(link.caller.Pump().remoteMp.Has(MpField::TYPE_1));
    EXPECT_TRUE(link.caller.Pump().tx.encoder.frame.precoderOn);
}

TEST(V34Training, TracesEveryPartOfTheReceiver)
{
    V34Link link({.delayMs = 50, .farEchoDb = 25});
    std::set<Trace> seen;
    link.caller.onTrace = [&](const TraceRecord& record) { seen.insert(record.code); };
    ASSERT_TRUE(link.Connect());
    link.clock.Run(0.1);
    using enum Trace;
    for (const Trace code : {ERROR_LEVEL, NEAR_ECHO_TAPS, EQUALISER_TAPS, MAIN_NEAR_TAPS, MAIN_FAR_TAPS, CARRIER_LOOP,
                             ECHO_CARRIER_LOOP, TIMING_LOOP, PHASE_ERRORS, JITTER_PHASE, JITTER_POWER, ERROR_POINTS,
                             FAR_WINDOW_TAPS, CLOCK_OFFSET, DECODER_METRIC, DEMODULATOR_INPUT, PREDICTION_ERROR})
        EXPECT_TRUE(seen.contains(code)) << Raw(code);
}

TEST(V34Training, UnequalNoiseGivesUnequalRatesOnlyIfBothAllowIt)
{
    for (const bool asymmetric : {true, false}) {
        V34Link link({}, V34_DEFAULTS,
                     Toggled(&PumpStartParameters::modeOptions, asymmetric ? 0 : ModeOption::V34_ASYMMETRIC));
        link.caller.jack.SetSnr(25.2);
        ASSERT_TRUE(link.Connect());
        EXPECT_EQ(link.caller.RxBps(), 24000);
        EXPECT_EQ(link.answerer.RxBps(), asymmetric ? 33600 : 24000);
    }
}

TEST(V34Training, ShortensTheEqualiserAndLengthensTheCancellerOnRequest)
{
    V34Link link({}, Toggled(&PumpStartParameters::modeOptions, ModeOption::V34_EQUALISER_LENGTH.Placed(1)));
    const sim::CoreHost::Scope scope(link.caller);
    Core().dialPumpOption = 1;
    ExpectCleanLink(link, 33600);
    EXPECT_EQ(link.answerer.Measured(Measurement::EQUALISER_LENGTH, 1), 120);
    EXPECT_EQ(link.caller.Pump().rx.front.nearEcho.span, 232);
}

TEST(V34Training, ADropOutAnywhereEndsInDataModeAllTheSame)
{
    const struct {
        Training after;
        double seconds;
        std::optional<Exception> raised;
    } cases[] = {
        {Training::PHASE3_STARTED, 1, Exception::CALL_PHASE3_TIMEOUT},
        {Training::PHASE4_STARTED, 1, Exception::CALL_NO_PHASE4_S},
        {Training::MP_SENT, 0.03, {}},
        {Training::MP_SENT, 2, Exception::CALL_NO_MP},
    };
    for (const auto& [after, seconds, raised] : cases) {
        SCOPED_TRACE(Raw(after));
        V34Link link;
        link.clock.RunUntil([&] { return link.caller.Seen(Status::TRAINING, after) > 0; }, 20);
        link.caller.jack.DropOut(raised == Exception::CALL_PHASE3_TIMEOUT ? 3 : seconds);
        ASSERT_TRUE(link.Connect(30));
        EXPECT_EQ(link.BadBytesIn(1), 0);
        EXPECT_EQ(link.caller.Seen(Status::TRAINING, Training::PHASE3_STARTED), raised ? 2 : 1);
        EXPECT_TRUE(!raised || link.caller.Seen(Status::EXCEPTION, *raised));
    }
}

// The pump never sends MD itself, so the far modem's first S, S-bar and MD are played to the caller from a recording.
TEST(V34Training, WaitsOutTheFarModemsMdSignal)
{
    constexpr size_t OPENING_SAMPLES = 2000, MD_SAMPLES = 2400;
    const auto inPhase3 = [](V34Link& link) {
        return link.caller.Seen(Status::TRAINING, Training::PHASE3_STARTED) > 0;
    };
    std::vector<Sample> line;
    {
        V34Link link;
        link.clock.RunUntil([&] { return inPhase3(link); }, 5);
        link.caller.jack.onRecord = [&](ConstSamples block) { line.insert(line.end(), block.begin(), block.end()); };
        link.clock.Run(2);
    }
    const auto onset = std::find_if(line.begin() + 400, line.end(), [](Sample x) { return std::abs(x) > 500; });
    std::vector<Sample> withMd(line.begin(), onset + 144 * 7 / 3);
    withMd.insert(withMd.end(), onset + OPENING_SAMPLES, onset + OPENING_SAMPLES + MD_SAMPLES);
    withMd.insert(withMd.end(), onset, line.end());

    V34Link link;
    link.clock.RunUntil([&] { return inPhase3(link); }, 5);
    link.caller.Pump().delayC = MD_SAMPLES * 3 / 7;
    link.caller.onHear = [next = withMd.begin()](Samples block) mutable {
        std::copy_n(next, block.size(), block.begin());
        next += Count(block);
    };
    link.clock.Run(1.5);
    EXPECT_EQ(link.caller.Seen(Status::TRAINING, Training::S_BAR_DETECTED), 2);
    EXPECT_GT(link.caller.SnrDb(), 37);
}

TEST(V34Training, AForcedStartSendsDataWithoutTraining)
{
    V34Link link({}, Toggled(&PumpStartParameters::callFunction, CallFunction::FORCED));
    link.clock.Run(1);
    EXPECT_EQ(link.caller.Pump().tx.encoder.frame.rateIndex, 2);
    EXPECT_GT(link.answerer.Pump().rx.front.outputLevel, 100'000);
}

TEST(V34Training, DelaysThatNoLineHasAreHarmless)
{
    sim::CoreHost host({.controller = false});
    const sim::CoreHost::Scope scope(host);
    const auto front = std::make_unique<V34FrontEnd>();
    for (const int32_t delay : {INT32_MIN, -1, 0, 19'000, INT32_MAX}) {
        for (const V34EchoSetup& setup :
             {V34EchoSetup{delay, 0, 0, true}, V34EchoSetup{0, delay}, V34EchoSetup{delay, delay}}) {
            V34RxInitFrontEnd(*front, setup, [](const V34Event&) {});
            for (const int tap : {0, 1}) {
                EXPECT_GE(front->echoReference.taps[tap], 0);
                EXPECT_LT(front->echoReference.taps[tap], front->echoReference.length - BLOCK_SAMPLES);
            }
        }
    }
}

} // namespace
