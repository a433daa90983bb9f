// What happens to a link in data mode: retrains, rate changes, gaps and the cleardown.
#include "sim/line/networks.h"
#include "tests/support/v34_link.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

PumpStartParameters Seamless(bool on)
{
    PumpStartParameters parameters = V34_DEFAULTS;
    if (!on)
        parameters.callFunction &= ~CallFunction::V34_SEAMLESS;
    return parameters;
}

class V34Supervised : public testing::TestWithParam<Role> {
protected:
    void Connect(const sim::LineSettings& line = {}, bool seamless = true)
    {
        link.emplace(line, Seamless(seamless));
        ASSERT_TRUE(link->Connect(30));
    }

    bool Await(V34Station& modem, Status code, double seconds)
    {
        const int before = modem.Seen(code);
        return link->clock.RunUntil([&] { return modem.Seen(code) > before; }, seconds);
    }

    /// Waits for the local receiver's next rate, and for both ends to carry data again.
    bool Resumes(double seconds) { return Await(Local(), Status::RX_RATE, seconds) && link->Connect(2); }

    V34Station& Local() { return GetParam() == Role::CALLING ? link->caller : link->answerer; }
    V34Station& Remote() { return GetParam() == Role::CALLING ? link->answerer : link->caller; }
    int Trainings() { return Local().Seen(Status::TRAINING, Training::PHASE3_STARTED); }

    std::optional<V34Link> link;
};

TEST_P(V34Supervised, Retrains)
{
    Connect({.delayMs = 140, .clockOffsetPpm = 60, .farEchoDb = 30});
    Local().Tell(Message::RETRAIN);
    ASSERT_TRUE(Resumes(20));
    EXPECT_EQ(Local().Seen(Status::RETRAIN), 1);
    EXPECT_EQ(Remote().Seen(Status::REMOTE_RETRAIN), 1);
    EXPECT_EQ(Trainings(), 2);
    EXPECT_EQ(link->BadBytesIn(1), 0);
}

TEST_P(V34Supervised, TellsARetrainFromARenegotiationWhereTheirSignalsHaveTheSamePeriod)
{
    for (const int symbolRate : {SYMBOL_RATE_2400, SYMBOL_RATE_3000}) {
        PumpStartParameters parameters = Seamless(false);
        parameters.v34Options = V34Option::SymbolRate(symbolRate);
        ASSERT_TRUE(link.emplace(sim::LineSettings{}, parameters).Connect());
        for (const Message request : {Message::RETRAIN, Message::RENEGOTIATE}) {
            Local().Tell(request);
            ASSERT_TRUE(Resumes(15));
        }
        EXPECT_EQ(Remote().Seen(Status::REMOTE_RETRAIN), 1);
        EXPECT_EQ(Remote().Seen(Status::REMOTE_RENEGOTIATION), 1);
    }
}

TEST_P(V34Supervised, RetrainsWhenAFallbackMayNotRenegotiate)
{
    PumpStartParameters parameters = V34_DEFAULTS;
    parameters.modeOptions &= ~ModeOption::AUTO_RENEGOTIATE;
    ASSERT_TRUE(link.emplace(sim::LineSettings{}, parameters).Connect());
    Local().jack.SetSnr(21);
    ASSERT_TRUE(Resumes(20));
    EXPECT_EQ(Local().Seen(Status::FALLBACK), 1);
    EXPECT_EQ(Trainings(), 2);
    EXPECT_EQ(Local().RxBps(), 19200);
}

TEST_P(V34Supervised, RenegotiatesAloneOrWithTheFarModemAtOnce)
{
    Connect({.delayMs = 280, .clockOffsetPpm = -100, .shiftHz = 7, .farEchoDb = 25}, false);
    Local().Tell(Message::RENEGOTIATE);
    ASSERT_TRUE(Resumes(5));
    EXPECT_EQ(Remote().Seen(Status::REMOTE_RENEGOTIATION), 1);
    EXPECT_EQ(link->BadBytesIn(1), 0);

    Local().Tell(Message::RENEGOTIATE);
    Remote().Tell(Message::RENEGOTIATE);
    ASSERT_TRUE(Resumes(5));
    EXPECT_EQ(link->BadBytesIn(1), 0);
    EXPECT_EQ(Trainings(), 1);
    EXPECT_EQ(Local().RxBps(), 33600);
}

// The two ends must agree on the superframe, wherever in its cycle the request arrives.
TEST_P(V34Supervised, ChangesRateSeamlesslyWithoutLosingAByte)
{
    Connect({.delayMs = GetParam() == Role::CALLING ? 2.55 : 170});
    for (V34Station* modem : {&Local(), &Remote()})
        modem->heard.bad = 0;
    for (int i = 0; i < 12; ++i) {
        const int cautionDb = i % 2 ? 3 : 8 + i;
        for (V34Station* modem : {&Local(), &Remote()}) {
            if (modem == &Remote() && i % 3 != 0)
                continue;
            modem->Pump().snrAdjust = -16 * cautionDb;
            modem->Tell(Message::RENEGOTIATE);
        }
        const int before = Local().Pump().rx.decoder.frame.rateIndex;
        link->clock.Run(2.5 + 0.047 * i);
        ASSERT_NE(Local().Pump().rx.decoder.frame.rateIndex, before) << i;
        ASSERT_EQ(Local().heard.bad + Remote().heard.bad, 0) << i;
    }
    EXPECT_EQ(Local().Seen(Status::RENEGOTIATION) + Remote().Seen(Status::RENEGOTIATION), 0);
}

TEST_P(V34Supervised, FallsBackAndForwardWithTheNoise)
{
    for (const bool seamless : {true, false}) {
        SCOPED_TRACE(seamless);
        Connect({.snrDb = 38}, seamless);
        link->clock.Run(5);
        Local().jack.SetSnr(26);
        Remote().jack.SetSnr(26);
        ASSERT_TRUE(
            link->clock.RunUntil([&] { return Local().Seen(Status::FALLBACK) + Remote().Seen(Status::FALLBACK); }, 1));
        ASSERT_TRUE(Resumes(8));
        EXPECT_NEAR(Local().RxBps(), 25200, 1200);

        Local().jack.SetSnr(38);
        Remote().jack.SetSnr(38);
        EXPECT_TRUE(link->clock.RunUntil([&] { return Local().RxBps() + Remote().RxBps() == 2 * 33600; }, 30));
        EXPECT_GE(Local().Seen(Status::FALLFORWARD) + Remote().Seen(Status::FALLFORWARD), 1);
        link->clock.Run(1);
        EXPECT_EQ(link->BadBytesIn(1), 0);
        EXPECT_EQ(Trainings(), 1);
    }
}

TEST_P(V34Supervised, RidesOutAShortGapAndClearsDownAfterALongOne)
{
    Connect({.delayMs = 20, .clockOffsetPpm = 100, .shiftHz = 7});
    link->clock.Run(6);
    Local().jack.DropOut(0.5);
    ASSERT_TRUE(Await(Local(), Status::CARRIER_LOST, 0.2));
    ASSERT_TRUE(Await(Local(), Status::CARRIER_PRESENT, 0.6));
    link->clock.Run(0.3);
    EXPECT_EQ(link->BadBytesIn(2), 0);
    EXPECT_EQ(Local().Seen(Status::FALLBACK), 0);

    Local().jack.DropOut(2);
    EXPECT_TRUE(Await(Local(), Status::CLEARDOWN, 1.3));
}

TEST_P(V34Supervised, ClearsDownByAnMpWithoutRates)
{
    Connect();
    Local().Tell(Message::CLEARDOWN);
    link->clock.Run(3);
    EXPECT_EQ(Local().Seen(Status::CLEARDOWN_INITIATED), 1);
    EXPECT_EQ(Local().Seen(Status::CLEARDOWN), 1);
    EXPECT_EQ(Remote().Seen(Status::REMOTE_CLEARDOWN), 1);
}

TEST_P(V34Supervised, RestsAtTheLowestRateWhileTheDteIsIdle)
{
    const bool seamless = GetParam() == Role::CALLING;
    Connect({}, seamless);
    Local().Tell(Message::DTE_IDLE);
    ASSERT_TRUE(Resumes(4));
    link->clock.Run(0.5);
    EXPECT_TRUE(Local().Pump().echoOffMode);
    EXPECT_EQ(Local().RxBps(), 4800);
    EXPECT_EQ(link->BadBytesIn(1), 0);

    Local().Tell(Message::DTE_BUSY);
    ASSERT_TRUE(Resumes(4));
    link->clock.Run(0.5);
    EXPECT_EQ(Local().RxBps(), 33600);
    EXPECT_EQ(link->BadBytesIn(1), 0);
}

TEST_P(V34Supervised, RefusesRatesThatTheSymbolRateLacks)
{
    Connect();
    const auto inject = [&](uint32_t type, int rate) {
        using namespace RateChange;
        V34TxQueueSequence(
            Remote().Pump().tx.bits, AUX_BLOCK_BITS,
            V34PackRateChange(type | CALL_TO_ANSWER_RATE.Placed(rate) | ANSWER_TO_CALL_RATE.Placed(rate)));
        link->clock.Run(1);
    };
    for (const int rate : {0, 1})
        inject(RateChange::REQUEST, rate);
    EXPECT_EQ(Local().Seen(Status::TRAINING, Training::SEAMLESS_REQUEST_RECEIVED), 2);
    EXPECT_EQ(Local().Seen(Status::TRAINING, Training::SEAMLESS_UPDATE_SENT), 0);
    EXPECT_EQ(Local().Pump().rxRateIndex, 14);
    EXPECT_EQ(link->BadBytesIn(1), 0);

    inject(RateChange::UPDATE, 15);
    EXPECT_EQ(Local().Seen(Status::REMOTE_CLEARDOWN), 1);
}

// Harmonics 35 dB down leave an SNR that promises 31200 bit/s, but their errors come on the signal's peaks, far more
// often than noise of that power would bring them: at the first rate a third of the frames arrive broken.
TEST_P(V34Supervised, FallsBackOnceWhereHarmonicsMakeTheErrorsHeavierThanTheirPower)
{
    sim::LineSettings line;
    line.impairments.secondHarmonicDb = 35;
    line.impairments.thirdHarmonicDb = 40;
    Connect(line);
    const int first = Local().RxBps();
    link->clock.Run(30);
    EXPECT_EQ(Local().Seen(Status::FALLBACK), 1);
    EXPECT_LT(Local().RxBps(), first);
    EXPECT_EQ(Trainings(), 1);
    // The rate that the tail chose holds.
    EXPECT_EQ(link->BadBytesIn(10), 0);
    EXPECT_EQ(Local().Seen(Status::FALLBACK), 1);
}

INSTANTIATE_TEST_SUITE_P(Roles, V34Supervised, testing::Values(Role::CALLING, Role::ANSWERING));

// Over a carrier system in good repair, whose harmonics are 45 and 50 dB down, the SNR grants 31200 bit/s, yet at
// full power the peaks broke a byte in two thousand even at 28800, and the error's tail took the rate down two steps.
// With the power that phase 2 asks of each transmitter for such a line, 28800 holds.
TEST(V34Distortion, HoldsTheRateUnderItsSnrAtThePowerThatProbingAsksFor)
{
    constexpr int ALL_THERE_IS_DB = 3;
    PumpStartParameters capped = V34_DEFAULTS;
    capped.rateMask = RateRange(2400, 28800);
    V34Link link(sim::AnalogueCall(*sim::FindNetwork("carrier-short")), capped);
    ASSERT_TRUE(link.Connect());
    EXPECT_EQ(link.BadBytesIn(10), 0);
    for (V34Station* modem : {&link.caller, &link.answerer}) {
        EXPECT_EQ(modem->Pump().trainingRecord->powerReduction, ALL_THERE_IS_DB);
        EXPECT_EQ(modem->RxBps(), 28800);
    }
}

/// Counts in the shares that the data showed: complex Gaussian noise leaves e^-4 and e^-9 of its symbols beyond 4 and
/// 9 times its mean power; one codec conversion left 2.8 % and 0.10 %; the harmonics of a line 35 dB down, and of one
/// 30 dB down, 4.0 % and 0.59 %, 4.4 % and 0.87 %.
TEST(V34ErrorTail, CountsAgainstTheSnrOnlyATailHeavierThanNoise)
{
    const struct {
        const char* line;
        V34ErrorTail tail;
        double leastDb, mostDb;
    } cases[] = {
        {"white noise", {400'000, 7'326, 49}, 0, 0},
        {"one codec conversion", {32'768, 927, 34}, 0, 0},
        {"too little seen yet", {4'000, 160, 24}, 0, 0},
        {"harmonics 35 dB down", {100'000, 4'040, 587}, 4.5, 6},
        {"harmonics 30 dB down", {100'000, 4'400, 867}, 5, 6.5},
        {"errors beyond every bound", {100'000, 5'000, 5'000}, 8, 8},
    };
    auto rx = std::make_unique<V34Receiver>();
    for (const auto& [line, tail, leastDb, mostDb] : cases) {
        rx->tail = tail;
        const double penaltyDb = V34RxTailPenalty(*rx) / 16.0;
        EXPECT_GE(penaltyDb, leastDb) << line;
        EXPECT_LE(penaltyDb, mostDb) << line;
    }
}

} // namespace
