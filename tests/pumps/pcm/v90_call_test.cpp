// Whole V.90 calls to the digital far end. Unless a test is about the link, they carry plain characters, so that a
// single wrong bit shows.
#include "base/registers.h"
#include "pumps/manager/exception.h"
#include "pumps/pcm/digital_modem.h"
#include "signal/framework/start_parameters.h"
#include "tests/support/server_call.h"

#include <gmock/gmock.h>

#include <random>

namespace {

using testing::HasSubstr;

constexpr std::string_view V90 = "AT+MS=V90;\\N0";

template <typename Change>
ServerCallOptions With(Change change)
{
    ServerCallOptions options;
    change(options);
    return options;
}

/// The exceptions that the caller has raised in phases 3 and 4.
std::vector<uint32_t> Failures(const ServerCall& call)
{
    std::vector<uint32_t> codes;
    for (const StatusRecord& record : call.caller.statuses) {
        const auto code = record.Get<Exception>(1);
        if (record.code == Status::EXCEPTION && ConditionOf(code) != Exception::FRESH_START &&
            (codes.empty() || codes.back() != Raw(code)))
            codes.push_back(Raw(code));
    }
    return codes;
}

TEST(V90Call, CarriesAMinuteWithoutErrorOnEitherLawWithAnyClockAndPolarity)
{
    const struct {
        sim::Law law;
        double ppm;
        bool inverted;
    } cases[] = {
        {sim::Law::MU, 0, false}, {sim::Law::A, 0, false}, {sim::Law::MU, 100, true}, {sim::Law::A, -100, true}};
    for (const auto& [law, ppm, inverted] : cases) {
        SCOPED_TRACE(testing::Message() << "law " << int(law) << ", " << ppm << " ppm");
        ServerCallOptions options;
        options.trunk.law = law;
        options.line.clockOffsetPpm = ppm;
        options.line.inverted = inverted;
        ServerCall call(options);
        ASSERT_TRUE(call.Connect("AT+MS=V90;+MR=1;\\N0"));
        EXPECT_THAT(call.result, HasSubstr("+MCR:V90"));
        EXPECT_GE(call.DownBps(), 52000);
        EXPECT_EQ(call.UpBps(), 33600);
        EXPECT_EQ(call.Measured(Measurement::MU_LAW), law == sim::Law::MU);
        EXPECT_NEAR(call.Measured(Measurement::TIMING_OFFSET) / 16.0, -ppm, 0.2);
        EXPECT_TRUE(call.Carries(60));
        EXPECT_THAT(Failures(call), testing::IsEmpty());
    }
}

TEST(V90Call, FindsPadsAndRobbedBits)
{
    using enum sim::Law;
    const struct {
        sim::Law law;
        int padDb;
        unsigned robbedBits;
        int leastBps;
    } cases[] = {{MU, 3, 0, 48000},        {MU, 6, 0, 46666}, {MU, 0, 0b000001, 50666}, {MU, 0, 0b001001, 50666},
                 {MU, 3, 0b010011, 46666}, {A, 3, 0, 48000},  {A, 6, 0, 46666},         {A, 0, 0b010101, 48000}};
    for (const auto& [law, padDb, robbedBits, leastBps] : cases) {
        SCOPED_TRACE(testing::Message() << "law " << int(law) << ", " << padDb << " dB, robbed bits " << robbedBits);
        ServerCall call({.trunk = {.law = law, .padDb = double(padDb), .robbedBits = robbedBits}});
        ASSERT_TRUE(call.Connect(V90));
        EXPECT_EQ(call.Measured(Measurement::PAD), padDb);
        EXPECT_GE(call.DownBps(), leastBps);
        EXPECT_TRUE(call.Carries(10));

        // The map numbers the groups as they come. The server's frames start with the trunk's.
        int map = 0;
        for (int interval = 0; interval < 6; ++interval)
            map |= ((robbedBits >> interval ^ robbedBits) & 1) << 4 * interval;
        EXPECT_EQ(call.Measured(Measurement::ROBBED_BIT_MAP), map);
    }
}

TEST(V90Call, FollowsSignallingBitsThatChangeOverTheCycle)
{
    // The four signalling bits of an extended superframe, in two of the intervals.
    ServerCall call;
    call.server.network = [](Bytes codes) {
        for (size_t i = 0; i < codes.size(); i += 6) {
            codes[i + 1] = (codes[i + 1] & ~1) | (0b1011 >> i / 6 % 4 & 1);
            codes[i + 4] = (codes[i + 4] & ~1) | (0b0110 >> i / 6 % 4 & 1);
        }
    };
    ASSERT_TRUE(call.Connect(V90));
    EXPECT_EQ(call.caller.Seen(Status::TRAINING, Training::IRREGULAR_ROBBED_BIT), 0);
    EXPECT_GE(call.DownBps(), 48000);
    EXPECT_TRUE(call.Carries(3));

    // The cycle's phase has to survive every realignment of the receiver.
    call.server.Post(Message::RENEGOTIATE);
    ASSERT_TRUE(call.AwaitDataMode(5));
    EXPECT_TRUE(call.Carries(3));
    EXPECT_THAT(Failures(call), testing::IsEmpty());
}

TEST(V90Call, FindsARobbedBitThatKeepsNoPattern)
{
    ServerCall call;
    call.server.network = [random = std::minstd_rand()](Bytes codes) mutable {
        for (size_t i = 2; i < codes.size(); i += 6)
            codes[i] = (codes[i] & ~1) | (random() >> 8 & 1);
    };
    ASSERT_TRUE(call.Connect(V90));
    EXPECT_EQ(call.caller.Seen(Status::TRAINING, Training::IRREGULAR_ROBBED_BIT), 1);
    EXPECT_EQ(call.caller.Last(Status::TRAINING, Training::IRREGULAR_ROBBED_BIT)->Get(2), 2);
    EXPECT_EQ(call.Measured(Measurement::PAD), 0);
    EXPECT_GE(call.DownBps(), 48000);
    EXPECT_TRUE(call.Carries(20));
}

TEST(V90Call, TrainsOnAwkwardLines)
{
    const std::pair<const char*, ServerCallOptions> cases[] = {
        {"long loop", With([](auto& o) { o.line.lossDb = 14, o.line.slopeDb = 10; })},
        {"satellite", With([](auto& o) { o.line.delayMs = 250; })},
        {"poor hybrid", With([](auto& o) { o.line.nearEchoDb = 8; })},
        {"USB codec", With([](auto& o) { o.extraLeadBlocks = 2; })},
        {"high-passed interface", With([](auto& o) { o.host.lineInterfaceType = LINE_INTERFACE_HIGH_PASSED; })},
        {"16-point training", With([](auto& o) { o.server.denseTraining = true; })},
    };
    for (const auto& [name, options] : cases) {
        SCOPED_TRACE(name);
        ServerCall call(options);
        ASSERT_TRUE(call.Connect(V90));
        EXPECT_GE(call.DownBps(), 48000);
        EXPECT_TRUE(call.Carries(3));
    }
}

TEST(V90Call, SlowsDownOnAShallowNotchAndLeavesADeepOneToV34)
{
    ServerCall shallow(With([](auto& o) { o.line.notchHz = 3100, o.line.notchDb = 6; }));
    ASSERT_TRUE(shallow.Connect(V90));
    EXPECT_GE(shallow.DownBps(), 40000);
    EXPECT_TRUE(shallow.Carries(3));

    // This one rings for longer than the equaliser reaches.
    ServerCall deep(With([](auto& o) { o.line.notchHz = 2000, o.line.notchDb = 15; }));
    ASSERT_TRUE(deep.Connect("AT+MS=V90"));
    EXPECT_THAT(Failures(deep), testing::ElementsAre(0x40009326));
    EXPECT_TRUE(deep.Transfer(5000, 5000, 15));
}

TEST(V90Call, KeepsToTheRatesThatBothEndsAllow)
{
    ServerCall limited;
    ASSERT_TRUE(limited.Connect("AT+MS=V90,1,300,41333;\\N0"));
    EXPECT_EQ(limited.DownBps(), 41333);
    EXPECT_TRUE(limited.Carries(1));

    // 28000, 36000 and 56000 bit/s.
    ServerCall sparse({.server = {.downstreamRates = 1 | 1 << 6 | 1 << 21, .maxUpstreamBps = 19200}});
    ASSERT_TRUE(sparse.Connect(V90));
    EXPECT_EQ(sparse.DownBps(), 36000);
    EXPECT_EQ(sparse.UpBps(), 19200);
    EXPECT_TRUE(sparse.Carries(1));
}

TEST(V90Call, AllowsForTheMakeThatTheLengthOfTrn1dGivesAway)
{
    const struct {
        int jdArrival;
        DigitalModem guess;
        int upBps;
        int shapingBits;
    } cases[] = {
        {14400, DigitalModem::UNKNOWN, 24000, 0},  {17088, DigitalModem::OSTREL, 24000, 0},
        {20160, DigitalModem::DRAVINCO, 33600, 1}, {31344, DigitalModem::CISCO, 33600, 0},
        {32880, DigitalModem::ADI, 33600, 1},
    };
    for (const auto& [jdArrival, guess, upBps, shapingBits] : cases) {
        SCOPED_TRACE(jdArrival);
        // The first Jd only brings the descrambler into step.
        ServerCall call({.server = {.trn1dSymbols = jdArrival - 168}});
        ASSERT_TRUE(call.Connect(V90));
        EXPECT_EQ(call.caller.Last(Status::TRAINING, Training::DIGITAL_MODEM_GUESS)->Get<DigitalModem>(2), guess);
        EXPECT_EQ(call.UpBps(), upBps);
        EXPECT_EQ(call.Measured(Measurement::SHAPING_BITS), shapingBits);
        EXPECT_TRUE(call.Carries(1));
    }
}

TEST(V90Call, DecodesEveryDegreeOfSpectralShaping)
{
    for (const int shapingBits : {1, 2, 3}) {
        SCOPED_TRACE(shapingBits);
        ServerCall call(With([&](auto& o) { o.line.inverted = shapingBits == 2; }));
        call.caller.Post(Message::SET_REGISTER, Reg::CALL_FUNCTION,
                         CallFunction::PCM_SHAPING_BITS.With(0x61108901, shapingBits));
        ASSERT_TRUE(call.Connect(V90));
        EXPECT_EQ(call.Measured(Measurement::SHAPING_BITS), shapingBits);
        EXPECT_GE(call.DownBps(), 48000);
        EXPECT_TRUE(call.Carries(10));
    }
}

TEST(V90Call, ResumesAfterEitherEndRenegotiatesOrRetrains)
{
    ServerCall call;
    ASSERT_TRUE(call.Connect(V90));
    const struct {
        const char* command;
        Message atServer;
        Status report;
    } steps[] = {{"ATO2\r", {}, Status::RENEGOTIATION},
                 {nullptr, Message::RENEGOTIATE, Status::REMOTE_RENEGOTIATION},
                 {"ATO1\r", {}, Status::RETRAIN},
                 {nullptr, Message::RETRAIN, Status::REMOTE_RETRAIN}};
    for (const auto& [command, atServer, report] : steps) {
        SCOPED_TRACE(Raw(report));
        if (command) {
            ASSERT_TRUE(call.Escape());
            call.caller.Send(command);
        } else {
            call.server.Post(atServer);
        }
        ASSERT_TRUE(call.AwaitDataMode(20));
        EXPECT_EQ(call.caller.Seen(report), 1);
        EXPECT_GE(call.DownBps(), 52000);
        EXPECT_TRUE(call.Carries(2));
    }
}

TEST(V90Call, NegotiatesV44AndLosesNothingOverAnInterruption)
{
    ServerCall call;
    ASSERT_TRUE(call.Connect("AT+MS=V90"));
    EXPECT_THAT(call.result, HasSubstr("V44"));
    for (const Message request : {Message::RENEGOTIATE, Message::RETRAIN}) {
        call.server.Post(request);
        EXPECT_TRUE(call.Transfer(20000, 10000, 25));
    }
    EXPECT_EQ(call.caller.Seen(Status::RX_DATA_MODE), 3);
}

TEST(V90Call, FallsBackWithMoreNoiseAndForwardWithLess)
{
    ServerCall call;
    ASSERT_TRUE(call.Connect(V90));
    const int cleanBps = call.DownBps();

    call.caller.jack.SetSnr(48);
    ASSERT_TRUE(call.Await(Status::FALLBACK, 10));
    ASSERT_TRUE(call.AwaitDataMode(5));
    EXPECT_LE(call.DownBps(), 46666);
    EXPECT_TRUE(call.Carries(2));

    call.caller.jack.SetSnr(70);
    ASSERT_TRUE(call.Await(Status::FALLFORWARD, 15));
    ASSERT_TRUE(call.AwaitDataMode(5));
    EXPECT_GE(call.DownBps(), cleanBps - 1334);
    EXPECT_TRUE(call.Carries(2));
    EXPECT_THAT(Failures(call), testing::IsEmpty());
}

// A rate that trains well but fails as soon as data flows would fail again each time the training chose it, and three
// such rounds outlast the error control's negotiation. The line here is noisy only in data mode.
TEST(V90Call, DoesNotChooseAgainARateThatFailedAtOnce)
{
    ServerCall call;
    ASSERT_TRUE(call.Connect(V90));
    const double cleanSnrDb = ServerCallOptions{}.line.snrDb;
    const int cleanBps = call.DownBps();

    call.caller.Post(Message::RENEGOTIATE);
    ASSERT_TRUE(call.Await(Status::RX_DATA_MODE, 10));
    call.caller.jack.SetSnr(48);
    ASSERT_TRUE(call.Await(Status::FALLBACK, 5));
    call.caller.jack.SetSnr(cleanSnrDb);
    ASSERT_TRUE(call.AwaitDataMode(10));
    EXPECT_LT(call.DownBps(), cleanBps);
    EXPECT_TRUE(call.Carries(2));
    EXPECT_THAT(Failures(call), testing::IsEmpty());
}

TEST(V90Call, DropsToTheLowestRatesWhileIdleAndComesBack)
{
    ServerCall call;
    // Lets the equaliser and the IEEC be shortened meanwhile.
    call.caller.Post(Message::SET_REGISTER, Reg::RECEIVER_OPTIONS, 0xA61FFFBF);
    ASSERT_TRUE(call.Connect(V90));
    call.caller.Post(Message::DTE_IDLE);
    ASSERT_TRUE(call.AwaitDataMode(5));
    EXPECT_EQ(call.DownBps(), 29333);
    EXPECT_EQ(call.Measured(Measurement::EQUALISER_LENGTH), 72);
    EXPECT_TRUE(call.Carries(1));

    call.caller.Post(Message::DTE_BUSY);
    ASSERT_TRUE(call.AwaitDataMode(5));
    EXPECT_GE(call.DownBps(), 48000);
    EXPECT_TRUE(call.Carries(1));
}

TEST(V90Call, ClearsDownFromEitherEnd)
{
    ServerCall local;
    ASSERT_TRUE(local.Connect(V90));
    EXPECT_TRUE(local.HangUp());
    EXPECT_EQ(local.caller.Seen(Status::CLEARDOWN_INITIATED), 1);
    EXPECT_EQ(local.caller.Seen(Status::CLEARDOWN), 1);
    EXPECT_EQ(local.server.Seen(Status::REMOTE_CLEARDOWN), 1);

    ServerCall remote;
    ASSERT_TRUE(remote.Connect(V90));
    remote.server.Post(Message::CLEARDOWN);
    EXPECT_TRUE(remote.Await(Status::REMOTE_CLEARDOWN, 4));
    EXPECT_TRUE(remote.clock.RunUntil([&] { return remote.caller.Heard("NO CARRIER"); }, 3));
}

TEST(V90Call, OutlivesAShortBreakButNotALongOne)
{
    ServerCall call;
    ASSERT_TRUE(call.Connect(V90));
    call.caller.jack.DropOut(0.5);
    call.clock.Run(12);
    call.caller.Take();
    call.server.Take();
    EXPECT_EQ(call.caller.Seen(Status::CARRIER_LOST), 1);
    EXPECT_TRUE(call.Carries(2));

    call.caller.jack.DropOut(5);
    EXPECT_TRUE(call.clock.RunUntil([&] { return call.caller.Heard("NO CARRIER"); }, 4));
}

TEST(V90Call, NamesTheSignalThatNeverCameAndEndsUpInV34)
{
    using enum sim::Withheld;
    const std::pair<sim::Withheld, uint32_t> cases[] = {
        {SD, 0x40009324}, {JD, 0x40009327}, {JD_PRIME, 0x40009328}, {R, 0x40009422}, {MP, 0x40009423}};
    for (const auto& [signal, code] : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << code);
        ServerCall call({.server = {.withheld = signal}});
        ASSERT_TRUE(call.Connect("ATS7=90+MS=V90;\\N0"));
        EXPECT_THAT(Failures(call), testing::ElementsAre(code));
        EXPECT_EQ(call.caller.Last(Status::TRAINING, Training::PHASE2_FINISHED)->Get(2), int(Modulation::V34));
        EXPECT_TRUE(call.Carries(1));
    }
}

} // namespace
