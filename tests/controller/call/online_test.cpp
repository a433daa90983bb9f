// What the controller does for a V.34 or V.92 call that is up: waiting calls, holds, retrains and an idle port.
#include "controller/settings/fields.h"
#include "tests/support/server_call.h"
#include "tests/support/two_modems.h"

#include <gmock/gmock.h>

using testing::ContainsRegex;
using testing::EndsWith;

namespace {

struct Alert {
    std::vector<Sample> sound;
    Status status;
};

const Alert ALERTS[] = {{sim::Tone({440}, -19, 0.3), Status::CALL_WAITING_TONE},
                        {sim::Tone({2130, 2750}, -22, 0.08), Status::CAS_TONE}};

int AlertsHeard(const sim::CoreHost& modem)
{
    return modem.Seen(Status::CALL_WAITING_TONE) + modem.Seen(Status::CAS_TONE);
}

template <typename Call>
void ExpectHangUpOn(const Alert& alert)
{
    Call call;
    ASSERT_TRUE(call.Connect("AT+PCW=1"));
    call.clock.Run(10);
    EXPECT_EQ(AlertsHeard(call.caller), 0);
    call.caller.jack.Inject(alert.sound);
    call.clock.Run(0.5);
    EXPECT_EQ(call.caller.Seen(alert.status), 1);
    EXPECT_EQ(call.caller.Take(), "\r\nCALL WAITING DETECTED\r\n");
    EXPECT_FALSE(call.caller.jack.OffHook());
}

TEST(WaitingCall, IsHeardThroughTheDataAndEndsTheCallIfThatIsAsked)
{
    for (const Alert& alert : ALERTS) {
        ExpectHangUpOn<TwoModems>(alert);
        ExpectHangUpOn<ServerCall>(alert);
    }
}

TEST(WaitingCall, RingsOrIsIgnoredWithoutABreakWhereItsCallerIdIsBarred)
{
    for (const auto& [settings, rings] : {std::pair{"AT+PCW=0", true}, {"AT+PCW=2", false}}) {
        SCOPED_TRACE(settings);
        TwoModems call;
        const auto ringing = [&] { return call.caller.Last(Status::CIRCUIT, Circuit::RI)->Get<bool>(2); };
        call.caller.Post(Message::SET_REGISTER, Reg::FEATURE_OPTIONS, setting::CALLER_ID_ON_HOLD_BARRED.bits.Mask());
        ASSERT_TRUE(call.Connect(settings));
        call.clock.Run(1);
        call.caller.jack.Inject(ALERTS[0].sound);
        EXPECT_EQ(call.clock.RunUntil(ringing, 0.4), rings);
        EXPECT_TRUE(call.Transfer(5000, 40));
        EXPECT_FALSE(ringing());
    }
}

TEST(HoldCommand, IsRefusedDuringARetrainAndFlashesOnlyOnHold)
{
    ServerCall call;
    call.server.Command("AT+PMHT=5");
    ASSERT_TRUE(call.Connect());
    ASSERT_TRUE(call.Escape());
    EXPECT_THAT(call.Command("ATI11"), ContainsRegex("Connection Time +.sec. [12][0-9]\\.[0-9]{3}\r\n"));
    call.caller.Post(Message::RETRAIN);
    call.clock.Run(1);
    EXPECT_THAT(call.Command("AT+PMHR"), EndsWith("ERROR\r\n"));
    ASSERT_TRUE(call.AwaitDataMode(30));

    EXPECT_THAT(call.Command("AT+PMHF"), EndsWith("ERROR\r\n"));
    EXPECT_THAT(call.Command("AT+PMHR"), EndsWith("+PMHR:5\r\n\r\nOK\r\n"));
    EXPECT_THAT(call.Command("ATS29=20+PMHF"), EndsWith("OK\r\n"));
    EXPECT_FALSE(call.caller.jack.OffHook());
    call.clock.Run(0.25);
    EXPECT_TRUE(call.caller.jack.OffHook());
}

int RxBps(const sim::CoreHost& modem)
{
    return int(CtlRateBitToBps(modem.Last(Status::RX_RATE)->Get<RateMask>(1)));
}

void ExpectRateToFollowTraffic(auto& call, sim::CoreHost& farEnd, const char* settings)
{
    SCOPED_TRACE(settings);
    ASSERT_TRUE(call.Connect(settings));
    const int fullBps = RxBps(call.caller);
    call.clock.Run(9);
    EXPECT_LT(RxBps(call.caller), fullBps * 2 / 3);

    const std::string data = RandomBytes(20000);
    farEnd.Send(data);
    call.clock.Run(12);
    EXPECT_EQ(RxBps(call.caller), fullBps);
    EXPECT_TRUE(Arrived("caller", data, call.caller.Take()));
}

TEST(TrafficMonitor, LowersTheRateWhileThePortIsIdleAndRaisesItForData)
{
    for (const char* settings : {"AT%D1+MSC=1", "AT%D1+MSC=0"}) {
        TwoModems modems;
        ExpectRateToFollowTraffic(modems, modems.answerer, settings);
    }
    for (const char* settings : {"AT%D1", "AT%D1+PIG=0"}) {
        ServerCall call;
        ExpectRateToFollowTraffic(call, call.server, settings);
    }
}

} // namespace
