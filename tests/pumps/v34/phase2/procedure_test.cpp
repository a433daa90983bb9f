// V.34 phase 2 between two modems: what it measures, and how it recovers.
#include "phase2_call.h"

#include <gmock/gmock.h>

using testing::Contains;
using testing::IsEmpty;
using Codes = std::vector<uint32_t>;

namespace {

constexpr double CODEC_DELAY_MS = sim::CODEC_LATENCY_SAMPLES / 8.0;

constexpr double L1_ABOVE_L2_DB = 6;

/// What V.34 allows on the 40 ms turn-around; reversals are placed to the nearest 0.83 ms.
constexpr double RANGING_TOLERANCE_MS = 1;

/// The far echo's delay as the data pump needs it, which includes this modem's own codec.
double RoundTripMs(const sim::LineSettings& line)
{
    return 2 * line.delayMs + CODEC_DELAY_MS;
}

void FlipPayloadBit(TxBitQueue& queue)
{
    queue.ring[(queue.write + TxBitQueue::CAPACITY - 25) % TxBitQueue::CAPACITY] ^= 1;
}

/// Replaces the queued frame by one of good CRC that is all zeros but for one field.
auto Forge(int length, BitField field, uint32_t value)
{
    return [=](TxBitQueue& queue) {
        InfoPayload payload{.length = length};
        payload.Put(field, value);
        V34Phase2UnqueueFrame(queue, length);
        V34Phase2QueueFrame(queue, payload);
    };
}

/// Runs phase 2, and plays the answering modem's phase 3 as far as hearing nothing from a caller that is still in it.
testing::AssertionResult FinishesInTheEnd(Phase2Call& call)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        call.clock.RunUntil([&] { return call.answerer.ended; }, 30);
        if (call.clock.RunUntil([&] { return call.caller.ended; }, 1 + call.exchange.line.delayMs / 500))
            break;
        call.answerer.Raise(Exception::ANSWER_NO_S);
    }
    return call.Finishes();
}

} // namespace

TEST(Phase2, MeasuresTheLine)
{
    const sim::LineSettings lines[] = {
        {},
        {.delayMs = 0},
        {.delayMs = 600, .farEchoDb = 25},
        {.delayMs = 50, .clockOffsetPpm = 100, .shiftHz = 7, .farEchoDb = 25},
        {.delayMs = 13.7, .clockOffsetPpm = -100, .shiftHz = -7, .inverted = true},
        {.lossDb = 25, .nearEchoDb = 10},
        {.lossDb = 33},
        {.lossDb = 0},
    };
    for (const sim::LineSettings& line : lines) {
        SCOPED_TRACE(&line - lines);
        Phase2Call call(line);
        call.Start();
        ASSERT_TRUE(call.Finishes());
        for (Phase2Modem* modem : {&call.caller, &call.answerer}) {
            const TrainingRecord record = modem->Record();
            EXPECT_THAT(modem->Exceptions(), IsEmpty());
            EXPECT_EQ(record.rxSymbolRate, SYMBOL_RATE_3429);
            EXPECT_EQ(record.rxMaxRate, 14);
            EXPECT_TRUE(record.both1664 && record.probeDone);
            EXPECT_EQ(record.powerReduction + record.notchFrequency, 0);
            // L1 is 6 dB louder than L2, so white noise leaves it clearly cleaner, shifted or not.
            EXPECT_GT(*modem->Reported(Measurement::L1_L2_NOISE_RATIO) / 16.0, L1_ABOVE_L2_DB / 2);
            EXPECT_NEAR(*modem->Reported(Measurement::ROUND_TRIP_DELAY) / 16.0, RoundTripMs(line),
                        RANGING_TOLERANCE_MS);
            EXPECT_NEAR(modem->Reported(Measurement::HYBRID_DELAY).value_or(0) / 16.0, CODEC_DELAY_MS, 0.4);
            EXPECT_NEAR(record.rxLevelDb / 16.0, line.lossDb, 1);
            EXPECT_NEAR(record.frequencyOffset / 256.0, line.shiftHz, 0.05);
            EXPECT_NEAR(record.remoteFrequencyOffset / 256.0, line.shiftHz, 0.05);
            EXPECT_NEAR(record.timingOffset / 16.0, line.clockOffsetPpm * (modem == &call.caller ? -1 : 1), 8);
        }
    }
}

TEST(Phase2, RangesAtEveryPositionInTheFrame)
{
    for (double delayMs = 0; delayMs < 5; delayMs += 0.11) {
        Phase2Call call({.snrDb = 20, .delayMs = delayMs});
        call.Start();
        ASSERT_TRUE(call.Finishes()) << delayMs;
        for (Phase2Modem* modem : {&call.caller, &call.answerer}) {
            EXPECT_THAT(modem->Exceptions(), IsEmpty()) << delayMs;
            EXPECT_NEAR(modem->Record().roundTripDelay / 16.0, RoundTripMs(call.exchange.line), RANGING_TOLERANCE_MS);
        }
    }
}

TEST(Phase2, TransmitBlocksThatTheHostSkipsLeaveTheTimingAlone)
{
    Phase2Call call;
    call.Start();
    call.clock.Run(0.006);
    call.caller.Post(Message::SKIP_TX_BLOCKS, 5);
    ASSERT_TRUE(call.Finishes());
    EXPECT_NEAR(call.answerer.Record().roundTripDelay / 16.0, RoundTripMs(call.exchange.line), RANGING_TOLERANCE_MS);
}

TEST(Phase2, ProjectsTheRateOfEachDirectionFromItsNoise)
{
    // Each SNR is a decibel clear of the thresholds on both sides of it.
    const std::pair<double, int> steps[] = {{14.5, 5}, {20.5, 8}, {26.7, 11}, {35, 14}};
    for (const auto& [snrDb, rate] : steps) {
        Phase2Call call;
        call.caller.jack.SetSnr(snrDb);
        call.Start();
        ASSERT_TRUE(call.Finishes());
        EXPECT_EQ(call.caller.Record().rxMaxRate, rate) << snrDb;
        EXPECT_EQ(call.caller.Record().txMaxRate, 14);
    }
}

// Where the noise grows with the signal, L1 comes out no cleaner than L2, and the far transmitter is asked for all
// the reduction there is: harmonics fall hardest on the outer points, whatever the average shows. A carrier
// system's shift is no reason to ask less, nor white noise that the loop adds (the clean lines are above).
TEST(Phase2, AsksForLessPowerWhereTheNoiseGrowsWithTheSignal)
{
    constexpr int ALL_THERE_IS = 3;
    sim::LineSettings harmonics{.lossDb = 7, .snrDb = 50};
    harmonics.impairments = {.secondHarmonicDb = 45, .thirdHarmonicDb = 50, .codecConversions = 2};
    sim::LineSettings shifted = harmonics;
    shifted.shiftHz = 4;
    for (const sim::LineSettings& line : {harmonics, shifted}) {
        Phase2Call call(line);
        call.Start();
        ASSERT_TRUE(call.Finishes());
        for (Phase2Modem* modem : {&call.caller, &call.answerer}) {
            EXPECT_LT(*modem->Reported(Measurement::L1_L2_NOISE_RATIO), 0) << line.shiftHz;
            EXPECT_EQ(modem->Record().powerReduction, ALL_THERE_IS) << line.shiftHz;
        }
    }
}

TEST(Phase2, AsksForPreEmphasisOnASlopeAndANarrowerBandBetweenCloseEdges)
{
    Phase2Call sloping({.snrDb = 25, .slopeDb = 10});
    sloping.Start();
    ASSERT_TRUE(sloping.Finishes());
    EXPECT_THAT(sloping.caller.Record().rxPreEmphasis, testing::AnyOf(4, 5));

    Phase2Call narrow({.snrDb = 30, .lowEdgeHz = 500, .highEdgeHz = 2700});
    narrow.Start();
    ASSERT_TRUE(narrow.Finishes());
    EXPECT_LT(narrow.caller.Record().rxSymbolRate, SYMBOL_RATE_3429);
}

TEST(Phase2, EitherModemCanRestrictTheSymbolRate)
{
    for (int symbolRate = 0; symbolRate < V34_SYMBOL_RATES; ++symbolRate) {
        for (const bool atCaller : {true, false}) {
            Phase2Call call;
            (atCaller ? call.caller : call.answerer).parameters.v34Options = V34Option::SymbolRate(symbolRate);
            call.caller.parameters.modeOptions |= ModeOption::LONG_INFO_PREAMBLE;
            call.Start();
            ASSERT_TRUE(call.Finishes());
            EXPECT_EQ(call.caller.Record().txSymbolRate, symbolRate);
        }
    }
}

TEST(Phase2, RepeatsADamagedInfo0)
{
    for (const double delayMs : {0, 30, 300}) {
        for (const int damaged : {1, 2, 3}) {
            Phase2Call call({.delayMs = delayMs});
            if (damaged & 1)
                call.caller.Tamper(Phase2Signal::INFO0, FlipPayloadBit);
            if (damaged & 2)
                call.answerer.Tamper(Phase2Signal::INFO0, FlipPayloadBit);
            call.Start();
            ASSERT_TRUE(call.Finishes()) << delayMs << " ms, " << damaged;
            EXPECT_THAT(call.caller.Exceptions(), Contains(0xB2211));
            EXPECT_TRUE(call.caller.Record().both1664 && call.answerer.Record().both1664);
            EXPECT_NEAR(call.answerer.Record().roundTripDelay / 16.0, RoundTripMs(call.exchange.line),
                        RANGING_TOLERANCE_MS);
        }
    }
}

TEST(Phase2, RecoversFromAnInfo1ThatIsDamagedOrHostile)
{
    const struct {
        bool fromCaller;
        std::function<void(TxBitQueue&)> change;
    } cases[] = {
        {true, FlipPayloadBit},
        {true, Forge(INFO1C_BITS, {59, 8}, 0xEF)}, // pre-emphasis 15 at 3429 baud
        {false, FlipPayloadBit},
        {false, Forge(INFO1A_BITS, {14, 4}, 11)}, // pre-emphasis
        {false, Forge(INFO1A_BITS, {22, 3}, 7)},  // the two symbol rates
        {false, Forge(INFO1A_BITS, {25, 3}, 7)},
        {false, Forge(INFO1A_BITS, {22, 6}, 066)}, // PCM, in a V.34 call
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(&c - cases);
        Phase2Call call;
        (c.fromCaller ? call.caller : call.answerer).Tamper(Phase2Signal::INFO1, c.change);
        call.Start();
        ASSERT_TRUE(FinishesInTheEnd(call));
        // An answerer that lacks INFO1c still sends its tone when the caller's patience ends, which means a retrain.
        EXPECT_EQ(call.caller.Exceptions(), c.fromCaller ? Codes({0xB2216, 0xB512}) : Codes({0xB2216}));
        EXPECT_EQ(call.caller.Record().txSymbolRate, SYMBOL_RATE_3429);
    }
}

TEST(Phase2, SurvivesADropOutAtAnyMoment)
{
    for (const bool atCaller : {true, false}) {
        for (double moment = 0.05; moment < 3.2; moment += 0.06) {
            SCOPED_TRACE(testing::Message() << moment << " s, " << (atCaller ? "caller" : "answerer"));
            Phase2Call call({.snrDb = 30, .delayMs = 100});
            call.Start();
            call.clock.Run(moment);
            (atCaller ? call.caller : call.answerer).jack.DropOut(0.1);
            EXPECT_TRUE(FinishesInTheEnd(call));
            for (Phase2Modem* modem : {&call.caller, &call.answerer})
                EXPECT_NEAR(modem->Record().roundTripDelay / 16.0, RoundTripMs(call.exchange.line),
                            RANGING_TOLERANCE_MS);
        }
    }
}

TEST(Phase2, ResumesFromWhereALaterPhaseFailed)
{
    using enum Exception;
    const struct {
        Exception caller, answerer;
        bool probesAgain;
    } cases[] = {
        {CALL_RETRAIN, ANSWER_REMOTE_RETRAIN, true},
        {RENEGOTIATION_TIMEOUT, ANSWER_NO_MP, true},
        {CALL_PHASE3_TIMEOUT, ANSWER_NO_S, false},
        {CALL_PHASE3_TIMEOUT, ANSWER_NO_J, false},
        {CALL_NO_PHASE4_S, ANSWER_NO_J_PRIME, false},
        {CALL_PHASE3_TIMEOUT, ANSWER_RETRAIN, true},
        {CALL_RETRAIN, ANSWER_NO_J, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(&c - cases);
        Phase2Call call({.delayMs = 40});
        call.Start();
        ASSERT_TRUE(call.Finishes());
        call.caller.Raise(c.caller);
        call.clock.Run(0.1);
        call.answerer.Raise(c.answerer);
        ASSERT_TRUE(call.Finishes());
        EXPECT_EQ(call.caller.Reported(Training::RECEIVING_L1).has_value(), c.probesAgain);
        EXPECT_EQ(call.caller.Record().rxMaxRate, 14);
    }
}

TEST(Phase2, GivesUpAfterTenSecondsAlone)
{
    Phase2Call call;
    call.caller.Start(Role::CALLING);
    call.clock.Run(9.9);
    EXPECT_FALSE(call.caller.ended);
    call.clock.Run(0.2);
    EXPECT_EQ(call.caller.Seen(Status::CLEARDOWN), 1);
}
