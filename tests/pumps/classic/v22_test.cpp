// V.22 and V.22bis between two of our modems, and the test loops.
#include "pumps/classic/v22/coding.h"
#include "sim/line/networks.h"
#include "tests/support/pump_end.h"
#include "tests/support/two_modems.h"

#include <gmock/gmock.h>
#include <random>

namespace {

using Modulation::V22;
using testing::HasSubstr;

/// A call through one of the network models, its noise, echoes and clocks drawn from `seed`.
sim::LineSettings NetworkLine(const char* network, uint32_t seed)
{
    sim::LineSettings line = sim::AnalogueCall(*sim::FindNetwork(network));
    line.seed = seed;
    return line;
}

/// Both ends train at 2400 bit/s on the line and carry data.
void ExpectTrainsAt2400(const sim::LineSettings& line)
{
    PumpPair pair(V22, UsualParameters(RateRange(1200, 2400)), line);
    ASSERT_TRUE(pair.Connect(8));
    EXPECT_EQ(pair.caller.RxBps(), 2400);
    EXPECT_EQ(pair.answerer.RxBps(), 2400);
    EXPECT_TRUE(pair.CarriesData(4));
}

TEST(V22, CarriesDataOnAPoorLine)
{
    for (const auto& [bps, snrDb] : {std::pair{2400, 14.8}, {1200, 10.0}}) {
        for (const int sign : {1, -1}) {
            SCOPED_TRACE(testing::Message() << bps << ", sign " << sign);
            PumpPair pair(V22, UsualParameters(RateRange(1200, bps)),
                          {.lossDb = 25, .snrDb = snrDb, .clockOffsetPpm = 100.0 * sign, .shiftHz = 7.0 * sign});
            ASSERT_TRUE(pair.Connect(6));
            EXPECT_EQ(pair.caller.RxBps(), bps);
            EXPECT_TRUE(pair.CarriesData(8));
        }
    }
}

// While it sends USB1 alone the answerer learns what comes back, and then waits for a caller that stands far enough
// above it. At 6 dB in 0 to 4000 Hz what comes back is mostly the line's noise, and the caller 13 to 14 dB above it in
// the band: with a margin of 15 dB the answerer never heard the callers of these seeds, and gave up after 10 s.
TEST(V22, TheAnswererHearsACallerOverTheNoiseButNotTheNoiseAlone)
{
    for (const uint32_t seed : {2u, 5u}) {
        PumpPair pair(V22, UsualParameters(RateBit(1200)), {.snrDb = 6, .seed = seed});
        EXPECT_TRUE(pair.Connect(6)) << "seed " << seed;
    }
    // Each rise of the noise that it took for a caller would start its wait of 10 s again.
    LeasedLine line({.snrDb = 6});
    PumpEnd answerer;
    line.second = std::ref(answerer);
    answerer.StartData(Role::ANSWERING, V22, UsualParameters(RateBit(1200)));
    line.clock.Run(11);
    EXPECT_TRUE(answerer.Seen(Status::PUMP_ERROR));
}

// Envelope delay garbles the points before the equaliser has trained, which is when the carrier's frequency is first
// estimated: on the worn carrier systems, with 2 or 3 ms of it and a shift of 4 or 5 Hz, that estimate came out on the
// wrong side and the answering pump never found the sixteen points.
TEST(V22, TrainsOnCarrierSystemsWithEnvelopeDelayAndAShift)
{
    for (const char* network : {"carrier-worn", "carrier-worst"}) {
        for (const uint32_t seed : {1, 2}) {
            SCOPED_TRACE(testing::Message() << network << ", seed " << seed);
            ExpectTrainsAt2400(NetworkLine(network, seed));
        }
    }
}

// With a far clock 95 ppm fast as well, the first training used to miss the sixteen points on most calls: the carrier
// loop settled hertz from the shift while it pulled in on SB1. Now the loop searches across the shift that V.22 allows.
TEST(V22, TrainsOnTheWorstCarrierSystemsWithAFastFarClock)
{
    constexpr uint32_t CALLS = 16;
    for (uint32_t seed = 1; seed <= CALLS; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        sim::LineSettings line = NetworkLine("carrier-worst", seed);
        line.clockOffsetPpm = 95;
        ExpectTrainsAt2400(line);
    }
}

// The decisions by the change of phase, from which the shift is first estimated, slip by a quadrant in the noise or
// where the points are smeared. Unwrapped from one symbol to the next, a slip halfway through read as some 7 Hz: the
// caller of this seed, on a line with no shift at all, never pulled in and cleared down after SB1, and the worst
// carrier system shifting 10 Hz missed the sixteen points and had to retrain.
TEST(V22, TheFirstEstimateOfTheShiftRidesOutASlipOfTheDecisions)
{
    PumpPair quiet(V22, UsualParameters(RateBit(1200)), {.snrDb = 9, .seed = 39});
    EXPECT_TRUE(quiet.Connect(6));

    sim::LineSettings line = NetworkLine("carrier-worst", 1);
    line.shiftHz = 10;
    ExpectTrainsAt2400(line);
}

// Beyond what the estimate and the search reach, such a carrier system shifting 20 Hz leaves the start-up without the
// sixteen points; it retrains rather than waiting out its time.
TEST(V22, RetrainsWhenTheStartUpMissesTheSixteenPoints)
{
    for (const uint32_t seed : {1, 2, 3}) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        sim::LineSettings line = NetworkLine("carrier-worst", seed);
        line.shiftHz = 20;
        PumpPair pair(V22, UsualParameters(RateRange(1200, 2400)), line);
        pair.Connect(16);
        EXPECT_GE(pair.caller.Seen(Status::RETRAIN) + pair.answerer.Seen(Status::RETRAIN), 1);
    }
}

// At 1200 bit/s there is no retrain to fall back on. One call in ten to twenty, with the answer tone and the start-up
// as a call has them, cleared down after SB1: the smeared points had put the first estimate of the shift on the wrong
// side, and the loop wandered there until the far modem went on to data. Each seed draws its near echo, clocks and
// polarity.
TEST(V22, PullsInTheCarrierOnTheWorstCarrierSystemsAt1200)
{
    constexpr uint32_t CALLS = 48;
    for (const char* settings : {"AT\\N0+MS=B212,0", "AT\\N0+MS=V22,0"}) {
        uint32_t connected = 0;
        for (uint32_t seed = 1; seed <= CALLS; ++seed) {
            SCOPED_TRACE(testing::Message() << settings << ", seed " << seed);
            sim::LineSettings line = NetworkLine("carrier-worst", seed);
            std::mt19937 random(seed);
            line.nearEchoDb = std::uniform_real_distribution(15.0, 25.0)(random);
            line.clockOffsetPpm = std::uniform_real_distribution(-100.0, 100.0)(random);
            line.inverted = random() % 2;
            TwoModems modems(line);
            const bool up = modems.Connect(settings, settings);
            EXPECT_TRUE(up);
            connected += up && modems.callerResult.find("1200") != std::string::npos && modems.Transfer(100, 5);
        }
        EXPECT_EQ(connected, CALLS) << settings;
    }
}

TEST(V22, ARetrainKeepsTheCarrierOffsetAndCanAgreeOn1200)
{
    PumpPair pair(V22, UsualParameters(RateRange(1200, 2400)), {.shiftHz = 7});
    ASSERT_TRUE(pair.Connect());
    for (const int bps : {2400, 1200}) {
        pair.answerer.Post(Message::SET_RATE_MASK, RateRange(1200, bps));
        pair.answerer.Post(Message::RETRAIN);
        pair.clock.Run(2);
        EXPECT_EQ(pair.caller.RxBps(), bps);
        EXPECT_EQ(pair.answerer.RxBps(), bps);
        EXPECT_TRUE(pair.CarriesData(2));
    }
    EXPECT_EQ(pair.caller.Seen(Status::REMOTE_RETRAIN), 2);
}

TEST(V22, ARetrainRequestLapsesWhenTheCallFallsBackToV22)
{
    PumpPair pair(V22, UsualParameters(RateRange(1200, 2400)));
    pair.answerer.Post(Message::SET_RATE_MASK, RateBit(1200));
    for (int step = 0; step < 300; ++step) {
        pair.caller.Post(Message::RETRAIN);
        pair.clock.Run(0.02);
    }
    ASSERT_TRUE(pair.caller.InDataMode());
    EXPECT_EQ(pair.caller.Seen(Status::RETRAIN), 0);
    EXPECT_TRUE(pair.CarriesData(1));
}

TEST(V22, RidesOutADropOutButNotACutLine)
{
    PumpPair pair(V22, UsualParameters(RateRange(1200, 2400)));
    ASSERT_TRUE(pair.Connect());
    pair.firstStation.jack.DropOut(0.2);
    pair.clock.Run(4);
    EXPECT_EQ(pair.caller.Seen(Status::CARRIER_LOST), 1);
    EXPECT_TRUE(pair.CarriesData(1));
    pair.firstStation.jack.DropOut(5);
    pair.clock.Run(1.2);
    EXPECT_TRUE(pair.caller.Seen(Status::CLEARDOWN));
}

TEST(V22Scrambler, BreaksALongRunOfOnesAtAnyAlignment)
{
    for (int alreadySent = 0; alreadySent < 8; ++alreadySent) {
        V22Scrambler scrambler{UINT32_MAX, alreadySent}, descrambler = scrambler;
        std::vector<uint8_t> bytes(16, 0xFF);
        V22Scramble(scrambler, bytes);
        const int firstZero = 64 - alreadySent;
        EXPECT_EQ(std::countr_one(bytes[firstZero / 8]), firstZero % 8);
        V22Descramble(descrambler, bytes);
        EXPECT_EQ(bytes, std::vector<uint8_t>(16, 0xFF));
    }
}

void ExpectEcho(TwoModems& modems, sim::LineModem& modem)
{
    const std::string data = RandomText(300);
    modem.Send(data);
    modems.clock.Run(3);
    EXPECT_EQ(modem.Take(), data);
}

TEST(V54, TheAnalogueLoopReturnsDataAndCountsNoErrors)
{
    TwoModems modems;
    sim::LineModem& modem = modems.caller;
    modems.Command(modem, "ATE0");
    ASSERT_THAT(modems.Command(modem, "AT&T1"), HasSubstr("CONNECT"));
    ExpectEcho(modems, modem);
    ASSERT_TRUE(modems.Escape(modem));
    EXPECT_THAT(modems.Command(modem, "AT&T0"), HasSubstr("OK"));

    modems.clock.Run(1);
    ASSERT_THAT(modems.Command(modem, "AT&T8"), HasSubstr("OK"));
    modems.clock.Run(31);
    ASSERT_TRUE(modem.Last(Status::MEASUREMENT, Measurement::SELF_TEST_ERROR_RATE));
    EXPECT_THAT(modems.Command(modem, "AT&T0"), HasSubstr("\r\n000\r\n"));
}

struct RemoteLoop : TwoModems {
    explicit RemoteLoop(const std::string& grant)
    {
        EXPECT_TRUE(Connect("ATE0\\N0+MS=V22B,0", "AT" + grant + "\\N0+MS=V22B,0"));
        clock.Run(1.2);
        EXPECT_TRUE(Escape(caller));
    }

    void ExpectBackInDataMode()
    {
        clock.Run(1);
        EXPECT_THAT(Command(caller, "ATO"), HasSubstr("CONNECT"));
        // An end that ignores a loop request takes it for data.
        clock.Run(1);
        caller.Take();
        answerer.Take();
        EXPECT_TRUE(Transfer(200, 3));
    }
};

TEST(V54, AGrantedRemoteLoopReturnsDataAndCountsErrors)
{
    RemoteLoop call("&T4");
    ASSERT_THAT(call.Command(call.caller, "AT&T6"), HasSubstr("CONNECT"));
    ExpectEcho(call, call.caller);
    ASSERT_TRUE(call.Escape(call.caller));
    EXPECT_THAT(call.Command(call.caller, "AT&T0"), HasSubstr("OK"));
    call.clock.Run(1);

    ASSERT_THAT(call.Command(call.caller, "AT&T7"), HasSubstr("OK"));
    call.clock.Run(2);
    EXPECT_FALSE(call.caller.Seen(Status::MEASUREMENT, Measurement::SELF_TEST_ERRORS));
    call.answerer.jack.DropOut(0.006);
    call.clock.Run(1);
    EXPECT_THAT(call.Command(call.caller, "AT&T0"), testing::ContainsRegex("\n0*[1-9][0-9]*\r"));
    call.ExpectBackInDataMode();
}

TEST(V54, ADeniedRemoteLoopIsAnError)
{
    RemoteLoop call("&T5");
    for (const char* command : {"AT&T6", "AT&T7"}) {
        EXPECT_THAT(call.Command(call.caller, command), HasSubstr("ERROR"));
        call.clock.Run(0.5);
    }
    call.ExpectBackInDataMode();
}

} // namespace
