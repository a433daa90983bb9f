// Whole V.92 calls to the digital far end: quick connect, the PCM upstream and modem-on-hold.
#include "controller/settings/stored_line_data.h"
#include "pumps/pcm/line_data.h"
#include "tests/support/server_call.h"

#include <gmock/gmock.h>

#include <random>

namespace {

using testing::HasSubstr;

constexpr std::string_view PLAIN = "AT+MR=1;\\N0";
constexpr std::string_view PCM_UPSTREAM = "AT+PIG=0;\\N0";

/// Counts the verdicts on whether the line is the one stored.
struct Recognition {
    explicit Recognition(ServerCall& call)
    {
        call.caller.onStatus = [this](const StatusRecord& record) {
            if (record.Is(Status::TRAINING, Training::LINE_RECOGNITION))
                ++(*record.Get<const int32_t*>(2) ? recognised : refused);
        };
    }

    int recognised = 0;
    int refused = 0;
};

bool UpstreamIsPcm(const ServerCall& call)
{
    return call.caller.Last(Status::TX_RATE)->Get<RateMask>(1) & RATE_PCM;
}

TEST(QuickConnect, RecognisesTheLineOfTheLastCallAndSavesSeconds)
{
    const struct {
        sim::TrunkSettings trunk;
        double ppm;
    } cases[] = {{{}, 0}, {{.law = sim::Law::A}, -60}, {{.padDb = 3, .robbedBits = 0b001010}, 11}, {{.padDb = 6}, 90}};
    for (const auto& [trunk, ppm] : cases) {
        SCOPED_TRACE(ppm);
        ServerCallOptions options{.trunk = trunk};
        options.line.clockOffsetPpm = ppm;
        ServerCall call(options);
        const Recognition verdicts(call);
        ASSERT_TRUE(call.Connect(PLAIN));
        EXPECT_THAT(call.result, HasSubstr("+MCR:V92"));
        const double firstSeconds = call.secondsToConnect;
        const int firstBps = call.DownBps();

        ASSERT_TRUE(call.HangUp());
        ASSERT_TRUE(call.Connect(PLAIN));
        EXPECT_EQ(verdicts.recognised, 1);
        EXPECT_LT(call.secondsToConnect, firstSeconds - 3.5);
        EXPECT_GE(call.DownBps(), firstBps - 1334);
        EXPECT_EQ(call.Measured(Measurement::PAD), trunk.padDb);
        EXPECT_EQ(call.caller.Seen(Status::V92_DATA_CHANGED), 1) << "only the first call stores its line";
        EXPECT_TRUE(call.Carries(5));
    }
}

TEST(QuickConnect, TrainsInFullOnAChangedLine)
{
    ServerCall call;
    const Recognition verdicts(call);
    ASSERT_TRUE(call.Connect(PLAIN));
    ASSERT_TRUE(call.HangUp());
    call.trunk.settings.padDb = 3;
    call.trunk.settings.robbedBits = 1;
    ASSERT_TRUE(call.Connect(PLAIN));
    EXPECT_EQ(verdicts.recognised, 0);
    EXPECT_GT(verdicts.refused, 0);
    EXPECT_EQ(call.Measured(Measurement::PAD), 3);
    EXPECT_EQ(call.caller.Seen(Status::V92_DATA_CHANGED), 2);
    EXPECT_TRUE(call.Carries(3));
}

TEST(QuickConnect, ConnectsWhateverTheStoredRecordHolds)
{
    std::mt19937 random(5);
    const auto scramble = [&](auto& field) {
        std::ranges::generate(std::as_writable_bytes(std::span{&field, 1}), [&] { return std::byte(random()); });
    };
    const std::function<void(V92LineData&)> damages[] = {
        [&](V92LineData& data) { data.positionMap[7] = 200; },
        [&](V92LineData& data) { scramble(data.levelTables), scramble(data.levelIndexMap); },
        [&](V92LineData& data) { scramble(data.equaliserTaps), scramble(data.timingAccumulator); },
        // This one makes any line pass for the stored one.
        [&](V92LineData& data) {
            data.errorLevel = INT32_MAX;
            data.positionCount = MAX_LEVEL_GROUPS;
            data.levelTables = {};
            scramble(data.positionParameters), scramble(data.marginScale), scramble(data.frontEndGain);
        },
    };
    for (const auto& damage : damages) {
        SCOPED_TRACE(&damage - damages);
        ServerCall call;
        ASSERT_TRUE(call.Connect(PLAIN));
        ASSERT_TRUE(call.HangUp());
        StoredV92Record record;
        {
            const sim::CoreHost::Scope scope(call.caller);
            damage(StoredLineData());
            CtlPackV92Data(StoredLineData(), record);
        }
        call.caller.Post(Message::LOAD_V92_DATA, &record);
        ASSERT_TRUE(call.Connect(PLAIN));
        EXPECT_GE(call.DownBps(), 48000);
        EXPECT_TRUE(call.Carries(1));
    }
}

TEST(PcmUpstream, CarriesDataBothWays)
{
    const struct {
        sim::TrunkSettings trunk;
        sim::ServerSettings server;
        double ppm;
        int leastUpBps;
        double seconds;
    } cases[] = {
        {{}, {}, 0, 33333, 60},
        {{.law = sim::Law::A}, {.denseTraining = true, .extendE2u = true}, 100, 33333, 10},
        {{.robbedBits = 1}, {.samplingShift = 30000, .silentRound = true}, -100, 30666, 10},
    };
    for (const auto& [trunk, server, ppm, leastUpBps, seconds] : cases) {
        SCOPED_TRACE(ppm);
        ServerCallOptions options{.trunk = trunk, .server = server};
        options.line.clockOffsetPpm = ppm;
        options.line.inverted = ppm < 0;
        ServerCall call(options);
        ASSERT_TRUE(call.Connect(PCM_UPSTREAM));
        EXPECT_TRUE(UpstreamIsPcm(call));
        EXPECT_GE(call.UpBps(), leastUpBps);
        EXPECT_GE(call.DownBps(), 49333);
        EXPECT_TRUE(call.Carries(seconds));
    }
}

TEST(PcmUpstream, ResumesAfterEveryKindOfExchangeUntilARetrainEndsIt)
{
    ServerCall call;
    ASSERT_TRUE(call.Connect(PCM_UPSTREAM));
    const struct {
        sim::CoreHost& asker;
        Message request;
        Status report;
        double seconds;
    } steps[] = {{call.caller, Message::FAST_PARAMETER_EXCHANGE, Status::FAST_EXCHANGE, 0.6},
                 {call.server, Message::FAST_PARAMETER_EXCHANGE, Status::REMOTE_FAST_EXCHANGE, 0.6},
                 {call.caller, Message::RENEGOTIATE, Status::RENEGOTIATION, 3},
                 {call.server, Message::RENEGOTIATE, Status::REMOTE_RENEGOTIATION, 3},
                 {call.caller, Message::RETRAIN, Status::RETRAIN, 20}};
    for (const auto& [asker, request, report, seconds] : steps) {
        SCOPED_TRACE(Raw(report));
        asker.Post(request);
        ASSERT_TRUE(call.AwaitDataMode(seconds));
        EXPECT_EQ(call.caller.Seen(report), 1);
        EXPECT_EQ(UpstreamIsPcm(call), request != Message::RETRAIN);
        EXPECT_TRUE(call.Carries(2));
    }
}

TEST(PcmUpstream, ClearsDownFromEitherEnd)
{
    ServerCall local;
    ASSERT_TRUE(local.Connect(PCM_UPSTREAM));
    EXPECT_TRUE(local.HangUp());
    EXPECT_EQ(local.server.Seen(Status::REMOTE_CLEARDOWN), 1);

    ServerCall remote;
    ASSERT_TRUE(remote.Connect(PCM_UPSTREAM));
    remote.server.Post(Message::CLEARDOWN);
    EXPECT_TRUE(remote.Await(Status::REMOTE_CLEARDOWN, 4));
}

class Hold : public testing::Test {
protected:
    void Connect(std::string_view serverSettings, std::string_view callerSettings = "AT+PMH=0")
    {
        call.server.Command(serverSettings);
        ASSERT_TRUE(call.Connect(callerSettings));
    }

    ServerCall call;
};

TEST_F(Hold, IsGrantedAndResumed)
{
    Connect("AT+PMH=0;+PMHT=5");
    ASSERT_TRUE(call.Escape());
    EXPECT_THAT(call.Command("AT+PMHR"), HasSubstr("+PMHR:5"));
    call.clock.Run(20);
    EXPECT_TRUE(call.trunk.jack.OffHook());

    call.caller.Send("ATO\r");
    ASSERT_TRUE(call.AwaitDataMode(30));
    EXPECT_GE(call.DownBps(), 48000);
    EXPECT_TRUE(call.Carries(2));
}

TEST_F(Hold, IsRefusedAndTheCallGoesOn)
{
    Connect("AT+PMH=0;+PMHT=0");
    ASSERT_TRUE(call.Escape());
    EXPECT_THAT(call.Command("AT+PMHR"), HasSubstr("+PMHR:0"));
    ASSERT_TRUE(call.AwaitDataMode(30));
    EXPECT_THAT(call.Command("ATO"), HasSubstr("CONNECT"));
    EXPECT_TRUE(call.Carries(2));
}

TEST_F(Hold, IsAskedForByTheFarEnd)
{
    Connect("AT+PMH=0", "AT+PMH=0;+PMHT=3");
    call.clock.Run(1.2);
    call.server.Send("+++");
    call.clock.Run(1.5);
    call.server.Send("AT+PMHR\r");
    EXPECT_TRUE(call.clock.RunUntil([&] { return call.server.Heard("+PMHR:3"); }, 5));
    call.clock.Run(12);
    EXPECT_TRUE(call.caller.jack.OffHook());

    call.server.Send("ATO\r");
    ASSERT_TRUE(call.AwaitDataMode(30));
    EXPECT_GE(call.DownBps(), 48000);
    EXPECT_TRUE(call.Carries(2));
}

} // namespace
