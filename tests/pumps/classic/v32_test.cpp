// V.32 and V.32bis between two of our modems.
#include "sim/line/networks.h"
#include "tests/support/pump_end.h"
#include "tests/support/two_modems.h"

#include <cmath>
#include <numbers>

namespace {

using Modulation::V32;

/// White noise over the whole band is this much stronger than at the slicer.
constexpr double BAND_DB = 2.2;

/// The signal-to-noise ratio at the slicer above which each rate is chosen.
constexpr std::pair<int, double> GRANTED[] = {{4800, 12.0},  {7200, 14.9},  {9600, 17.9}, {12000, 20.9},
                                              {14400, 24.0}, {16800, 27.3}, {19200, 30.3}};

const PumpStartParameters& V32bis()
{
    static const PumpStartParameters parameters = UsualParameters(RateRange(4800, 14400));
    return parameters;
}

TEST(V32, ChoosesTheRateThatTheNoiseAllowsAndCarriesDataAtIt)
{
    for (const auto& [bps, grantedDb] : GRANTED) {
        PumpPair pair(V32, UsualParameters(RateRange(4800, 19200)), {.snrDb = grantedDb + 3 - BAND_DB});
        ASSERT_TRUE(pair.Connect()) << bps;
        pair.clock.Run(4);
        for (const auto& [end, far] : {std::pair{&pair.caller, &pair.answerer}, {&pair.answerer, &pair.caller}}) {
            EXPECT_EQ(end->RxBps(), bps);
            EXPECT_EQ(end->Errors(*far, V32_OPENING_BITS), 0u) << bps;
            EXPECT_NEAR(end->Measured(Measurement::SNR), grantedDb + 3, 2) << bps;
        }
    }
}

TEST(V32, CancelsBothEchoesAtAnyRoundTrip)
{
    const sim::LineSettings lines[] = {
        {.lossDb = 25, .snrDb = 30, .delayMs = 0, .clockOffsetPpm = 100, .farEchoDb = 45},
        {.lossDb = 25, .snrDb = 30, .delayMs = 25, .clockOffsetPpm = -100, .shiftHz = 7, .farEchoDb = 45},
        {.lossDb = 25, .snrDb = 30, .delayMs = 300, .clockOffsetPpm = 100, .shiftHz = -7, .farEchoDb = 45},
    };
    for (const sim::LineSettings& line : lines) {
        SCOPED_TRACE(line.delayMs);
        PumpPair pair(V32, V32bis(), line);
        ASSERT_TRUE(pair.Connect());
        EXPECT_TRUE(pair.CarriesData(4));
        for (const PumpEnd* end : {&pair.caller, &pair.answerer}) {
            EXPECT_EQ(end->RxBps(), 14400);
            EXPECT_FALSE(end->Seen(Status::PUMP_ERROR));
            EXPECT_NEAR(end->Measured(Measurement::ROUND_TRIP_DELAY), 2 * line.delayMs + 3.25, 1);
        }
    }
}

// Loaded loops and a short toll call return the far echo only 11 to 17 dB below the far modem's signal. At 16800 and
// 19200 bit/s the answering modem's receiver must go on learning it in data mode, or its errors grow from nothing to
// one bit in three within two seconds, while the training's measurement of 30 dB was right. Ten seconds of data show a
// schedule that follows it only for a while.
TEST(V32, HoldsTheTopRatesAgainstAStrongFarEcho)
{
    for (const char* network : {"local-loaded", "international-short"}) {
        for (const double ppm : {61.0, -61.0}) {
            SCOPED_TRACE(testing::Message() << network << ", " << ppm << " ppm");
            sim::LineSettings line = sim::AnalogueCall(*sim::FindNetwork(network));
            line.nearEchoDb = 22;
            line.clockOffsetPpm = ppm;
            PumpPair pair(V32, UsualParameters(RateRange(4800, 19200)), line);
            ASSERT_TRUE(pair.Connect());
            EXPECT_GE(pair.answerer.RxBps(), 16800);
            EXPECT_TRUE(pair.CarriesData(10));
            EXPECT_FALSE(pair.caller.Seen(Status::FALLBACK) || pair.answerer.Seen(Status::FALLBACK));
        }
    }
}

// The answering modem's side of ranging as V.32 times it: AC for 128 symbols, CA, and AC again 128 symbols after that
// (the two modems' turn-rounds of 64 symbols) and a further 10 ms. The calling modem must find AC before the first
// reversal at the weakest level that V.32 asks it to receive, and so measure the same round trip.
TEST(V32, FindsACInTimeAtTheWeakestLevel)
{
    constexpr double SYMBOL_S = 1.0 / 2400, AC_START_S = 0.1;
    constexpr double FIRST_S = AC_START_S + 128 * SYMBOL_S, SECOND_S = FIRST_S + 128 * SYMBOL_S + 0.010;
    std::vector<double> measured;
    for (const double dbm : {-20.0, -43.0}) {
        PumpEnd caller(false);
        caller.StartData(Role::CALLING, V32, UsualParameters(RateRange(4800, 9600)));
        // A and C alternate about 1800 Hz: the lines at 600 and 3000 Hz, each of half the power. Each reversal falls
        // where their envelope is zero, between two symbols.
        const double peak = 2 * sim::RMS_AT_0_DBM * std::pow(10, dbm / 20);
        std::array<Sample, BLOCK_SAMPLES> rx, tx;
        for (int n = 0; n < 2 * CODEC_RATE_HZ; n += BLOCK_SAMPLES) {
            for (int i = 0; i < BLOCK_SAMPLES; ++i) {
                const double t = double(n + i) / CODEC_RATE_HZ;
                const double sign = t < FIRST_S || t >= SECOND_S ? 1 : -1;
                rx[i] = t < AC_START_S ? 0
                                       : Sample(std::lround(sign * peak * std::cos(2 * std::numbers::pi * 1800 * t) *
                                                            std::cos(2 * std::numbers::pi * 1200 * (t - AC_START_S))));
            }
            caller(rx, tx);
        }
        EXPECT_EQ(caller.Seen(Status::TRAINING, Training::RANGING_FINISHED), 1) << dbm;
        measured.push_back(caller.Measured(Measurement::ROUND_TRIP_DELAY));
    }
    EXPECT_NEAR(measured[1], measured[0], 1);
}

TEST(V32, FallsBackInNoiseAndForwardAfterIt)
{
    PumpPair pair(V32, V32bis());
    const auto seen = [&](Status event) { return pair.caller.Seen(event) + pair.answerer.Seen(event); };
    ASSERT_TRUE(pair.Connect());
    pair.SetSnr(18);
    pair.clock.Run(14);
    EXPECT_FALSE(seen(Status::FALLBACK));
    ASSERT_TRUE(pair.clock.RunUntil([&] { return seen(Status::RX_DATA_MODE) == 4; }, 20));
    EXPECT_TRUE(seen(Status::FALLBACK));
    EXPECT_EQ(pair.caller.RxBps(), 9600);
    EXPECT_TRUE(pair.CarriesData(1));

    pair.SetSnr(35);
    ASSERT_TRUE(pair.clock.RunUntil([&] { return seen(Status::RX_DATA_MODE) == 6; }, 20));
    EXPECT_TRUE(seen(Status::FALLFORWARD));
    EXPECT_EQ(pair.caller.RxBps(), 14400);
    EXPECT_TRUE(pair.CarriesData(1));
}

TEST(V32, AnswersARenegotiationInItsFirstMoments)
{
    PumpPair pair(V32, V32bis());
    ASSERT_TRUE(pair.Connect());
    pair.caller.Post(Message::SET_RATE_MASK, RateRange(4800, 7200));
    pair.caller.Post(Message::RENEGOTIATE);
    EXPECT_TRUE(pair.CarriesData(1));
    EXPECT_EQ(pair.answerer.RxBps(), 7200);
}

TEST(V32, EndsOnACutLineOrOnRequest)
{
    PumpPair cut(V32, V32bis());
    ASSERT_TRUE(cut.Connect());
    cut.firstStation.jack.DropOut(5);
    cut.clock.Run(0.5);
    EXPECT_TRUE(cut.caller.Seen(Status::CARRIER_LOST));
    EXPECT_FALSE(cut.caller.Seen(Status::CLEARDOWN));
    cut.clock.Run(1);
    EXPECT_TRUE(cut.caller.Seen(Status::CLEARDOWN));

    PumpPair asked(V32, V32bis());
    ASSERT_TRUE(asked.Connect());
    asked.answerer.Post(Message::CLEARDOWN);
    asked.clock.Run(4.2);
    EXPECT_TRUE(asked.caller.Seen(Status::REMOTE_CLEARDOWN));
    EXPECT_TRUE(asked.answerer.Seen(Status::CLEARDOWN));
}

TEST(V32Call, RetrainsAndRenegotiatesFromEitherEnd)
{
    // These codecs shorten their transmit lead during ranging.
    TwoModems modems({.delayMs = 20, .farEchoDb = 35}, {}, 2);
    ASSERT_TRUE(modems.Connect("AT+MS=V32B,0", "AT+MS=V32B,0"));
    const std::tuple<const char*, Status, Status> requests[] = {
        {"ATO1", Status::RETRAIN, Status::REMOTE_RETRAIN},
        {"ATO2", Status::RENEGOTIATION, Status::REMOTE_RENEGOTIATION}};
    for (const auto& [command, local, remote] : requests) {
        for (const auto& [asking, far] :
             {std::pair{&modems.caller, &modems.answerer}, {&modems.answerer, &modems.caller}}) {
            SCOPED_TRACE(command);
            modems.clock.Run(1.2);
            ASSERT_TRUE(modems.Escape(*asking));
            modems.Command(*asking, command, 20);
            EXPECT_TRUE(modems.Transfer(2000, 20));
            EXPECT_EQ(asking->Seen(local), 1);
            EXPECT_EQ(far->Seen(remote), 1);
            EXPECT_EQ(far->Last(Status::RX_RATE)->Get<RateMask>(1), RateBit(14400));
        }
    }
}

TEST(V32Call, GivesUpInTooMuchNoise)
{
    TwoModems modems({.snrDb = 10 - BAND_DB});
    EXPECT_FALSE(modems.Connect("AT+MS=V32B,0", "AT+MS=V32B,0"));
    EXPECT_NE(modems.callerResult.find("NO CARRIER"), std::string::npos);
    EXPECT_NE(modems.answererResult.find("NO CARRIER"), std::string::npos);
}

TEST(ClassicCall, DefaultAutomodeFindsAFixedFarEnd)
{
    for (const auto& [settings, bps] :
         {std::pair{"AT+MS=V32B,0", 14400}, {"AT+MS=V22B,0", 2400}, {"AT+MS=B212,0", 1200}}) {
        for (const bool fixedCaller : {false, true}) {
            SCOPED_TRACE(testing::Message() << settings << (fixedCaller ? " calling" : " answering"));
            TwoModems modems;
            ASSERT_TRUE(modems.Connect(fixedCaller ? settings : "AT", fixedCaller ? "AT" : settings));
            EXPECT_EQ(modems.caller.Last(Status::RX_RATE)->Get<RateMask>(1), RateBit(bps));
            EXPECT_TRUE(modems.Transfer(200, 5));
        }
    }
}

} // namespace
