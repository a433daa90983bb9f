// Two modems through a whole call: connecting, escaping, resuming and the ways of hanging up.
#include "controller/call/call.h"
#include "controller/core/entry_points.h"
#include "tests/support/two_modems.h"

#include <gmock/gmock.h>

using testing::EndsWith;
using testing::HasSubstr;

namespace {

constexpr std::string_view V21 = "AT+MS=V21,0";

TEST(Connection, PassesDataEscapesResumesAndHangsUp)
{
    TwoModems modems;
    ASSERT_TRUE(modems.Connect(V21, V21));
    EXPECT_EQ(modems.callerResult, "ATDT102\r\r\nCONNECT 300 NoEC\r\n");
    EXPECT_EQ(modems.answererResult, "ATA\r\r\nCONNECT 300 NoEC\r\n");
    EXPECT_TRUE(modems.caller.Last(Status::CIRCUIT, Circuit::DCD)->Get<bool>(2));
    EXPECT_TRUE(modems.Transfer(60, 4));

    ASSERT_TRUE(modems.Escape(modems.caller));
    EXPECT_EQ(modems.Command(modems.caller, "ATO"), "ATO\r\r\nCONNECT 300 NoEC\r\n");
    EXPECT_TRUE(modems.Transfer(60, 4));

    ASSERT_TRUE(modems.Escape(modems.caller));
    EXPECT_EQ(modems.Command(modems.caller, "ATH"), "ATH\r\r\nOK\r\n");
    EXPECT_FALSE(modems.caller.jack.OffHook());
    EXPECT_FALSE(modems.caller.Last(Status::CIRCUIT, Circuit::DCD)->Get<bool>(2));
    EXPECT_TRUE(modems.Await(modems.answerer, "\r\nNO CARRIER\r\n", 2));
    EXPECT_FALSE(modems.answerer.jack.OffHook());

    EXPECT_THAT(modems.Command(modems.caller, "AT#UD"), EndsWith("DIAG <2A4D3263 60=51>\r\nOK\r\n"));
    const std::string diagnostics = modems.Command(modems.answerer, "AT#UD");
    EXPECT_THAT(diagnostics, HasSubstr("<2A4D3263 27=012C 35=012C>"));
    EXPECT_THAT(diagnostics, HasSubstr(" 60=3C>"));
}

/// A V.21 call; the caller's settings follow the choice of modulation.
struct V21Call : TwoModems {
    explicit V21Call(const std::string& settings = "") { EXPECT_TRUE(Connect(std::string(V21) + ";" + settings, V21)); }

    Cause CallerCause()
    {
        const sim::CoreHost::Scope scope(caller);
        return CtlConnection().terminationCause;
    }

    void DropDtr() { caller.Post(Message::CIRCUIT_CHANGE, Circuit::DTR, false); }
};

TEST(Connection, IsAnnouncedAsTheSettingsAsk)
{
    const std::pair<std::string, std::string> cases[] = {
        {"W0", "\r\nCONNECT 115200\r\n"},
        {"X0", "\r\nCONNECT\r\n"},
        {"S95=63+MR=1;+ER=1;+DR=1;+ILRR=1",
         "\r\n+MCR:V21\r\n\r\n+MRR:300,300\r\n\r\n+MSC:0\r\n\r\nCARRIER 300/300 \r\n\r\n+ER:NONE\r\n\r\n+DR: NONE \r\n"
         "\r\nPROTOCOL: NONE\r\n\r\nCOMPRESSION: NONE\r\n\r\n+ILRR:115200\r\n\r\nCONNECT 300\r\n"},
    };
    for (const auto& [settings, expected] : cases)
        EXPECT_EQ(V21Call(settings).callerResult, "ATDT102\r" + expected);

    V21Call call;
    ASSERT_TRUE(call.Escape(call.caller));
    call.caller.Send("ATE0V0S95=41O\r");
    EXPECT_TRUE(call.Await(call.caller, "\r206\r209\r40\r", 1));
}

TEST(Connection, TellsEscapesFromData)
{
    V21Call call;
    call.caller.Send("a++b+++c++++");
    call.clock.Run(2);
    EXPECT_EQ(call.caller.Take(), "");
    EXPECT_EQ(call.answerer.Take(), "a++b+++c++++");

    // An escape character at the end of the data is not the start of the escape that follows the guard time.
    call.caller.Send("d+");
    call.clock.Run(2);
    EXPECT_EQ(call.answerer.Take(), "d+");
    ASSERT_TRUE(call.Escape(call.caller));
    call.caller.Send("more");
    call.clock.Run(1);
    EXPECT_EQ(call.caller.Take(), "\r\nCONNECT 300 NoEC\r\n");
    EXPECT_EQ(call.answerer.Take(), "more");

    call.caller.Send("+x+++ath\r");
    call.clock.Run(3);
    EXPECT_EQ(call.caller.Take(), "\r\nOK\r\n");
    EXPECT_EQ(call.CallerCause(), Cause::HANGUP_COMMAND);
}

TEST(Connection, FollowsDtrAsTheSettingAsks)
{
    struct Case {
        std::string setting, result;
        bool staysUp;
    };
    for (const auto& [setting, result, staysUp] : {Case{"&D0", "", true},
                                                   {"&D1", "\r\nOK\r\n", true},
                                                   {"&D2", "\r\nNO CARRIER\r\n", false},
                                                   {"&D3", "\r\nOK\r\n", false}}) {
        SCOPED_TRACE(setting);
        V21Call call(setting);
        call.DropDtr();
        call.clock.Run(4);
        EXPECT_EQ(call.caller.Take(), result);
        EXPECT_EQ(call.caller.jack.OffHook(), staysUp);
        EXPECT_EQ(call.answerer.Heard("NO CARRIER"), !staysUp);
        EXPECT_EQ(call.CallerCause() == Cause::DTR_DROP, !staysUp);
    }
}

TEST(Connection, DoesNotTakeUnsentDataForCommands)
{
    V21Call call;
    call.caller.Send(std::string(500, 'x') + "ATS0=7\r");
    call.clock.Run(0.5);
    call.DropDtr();
    call.clock.Run(4);
    EXPECT_EQ(call.caller.Take(), "\r\nNO CARRIER\r\n");
}

TEST(Connection, RidesOutAShortDropOutButNotALongOne)
{
    V21Call call;
    call.caller.jack.DropOut(0.2);
    EXPECT_FALSE(call.Await(call.caller, "NO CARRIER", 2));
    call.caller.jack.DropOut(1);
    EXPECT_TRUE(call.Await(call.caller, "NO CARRIER", 1));
    EXPECT_THAT(call.Command(call.caller, "ATI11"), HasSubstr("Final   Receive  Carrier Rate       300\r\n"));
}

TEST(Connection, EndsAfterAnIdleMinute)
{
    V21Call call("S30=1");
    call.clock.Run(30);
    call.caller.Send("x");
    EXPECT_FALSE(call.Await(call.caller, "NO CARRIER", 59));
    EXPECT_TRUE(call.Await(call.caller, "NO CARRIER", 2));
    EXPECT_EQ(call.CallerCause(), Cause::INACTIVITY);
}

TEST(Connection, CarriesBreaksAndEndsOnALongSpace)
{
    V21Call call("+ILSD=1");
    ASSERT_TRUE(call.Escape(call.answerer));
    call.Command(call.answerer, "AT\\B5");
    call.clock.Run(1);
    ASSERT_TRUE(call.caller.Last(Status::BREAK));
    // The receiver times a break from the moment at which it has recognised it, some 30 bits in.
    EXPECT_NEAR(call.caller.Last(Status::BREAK)->Get(2), 400, 30);

    call.Command(call.answerer, "AT\\B20");
    EXPECT_TRUE(call.Await(call.caller, "NO CARRIER", 3));
    EXPECT_EQ(call.CallerCause(), Cause::LONG_SPACE);
}

TEST(Connection, LoopsTheFarEndsDataBackOnRequest)
{
    V21Call call;
    ASSERT_TRUE(call.Escape(call.answerer));
    call.Command(call.answerer, "AT&T3");
    call.clock.Run(0.5);
    call.caller.Take();
    call.caller.Send("echo");
    EXPECT_TRUE(call.Await(call.caller, "echo", 1));
    EXPECT_EQ(call.Command(call.answerer, "AT&T0"), "AT&T0\r\r\nOK\r\n");
    call.caller.Send("lost");
    EXPECT_FALSE(call.Await(call.caller, "lost", 1));
}

TEST(Connection, TestsItselfOnTheAnalogueAndTheRemoteLoop)
{
    TwoModems modems;
    const auto expectLoop = [&](const char* loop, const char* selfTest) {
        EXPECT_THAT(modems.Command(modems.caller, loop), EndsWith("CONNECT 2400 NoEC\r\n"));
        modems.clock.Run(1);
        modems.caller.Send("echo");
        EXPECT_TRUE(modems.Await(modems.caller, "echo", 1)) << loop;
        ASSERT_TRUE(modems.Escape(modems.caller));
        EXPECT_EQ(modems.Command(modems.caller, "AT&T0"), "AT&T0\r\r\nOK\r\n");
        modems.clock.Run(3);
        EXPECT_THAT(modems.Command(modems.caller, selfTest), EndsWith("OK\r\n"));
        modems.clock.Run(3);
        EXPECT_EQ(modems.Command(modems.caller, "AT&T0"), "AT&T0\r\r\n000\r\n\r\nOK\r\n");
    };
    expectLoop("AT&T1", "AT&T8");
    ASSERT_TRUE(modems.Connect("AT\\N0+MS=V22B,0", "AT\\N0&T4+MS=V22B,0"));
    ASSERT_TRUE(modems.Escape(modems.caller));
    expectLoop("AT&T6", "AT&T7");
}

TEST(Connection, CarriesOnAfterPlayingDigits)
{
    V21Call call("S9=255");
    call.caller.Post(Message::PLAY_DTMF_STRING, "1");
    EXPECT_FALSE(call.caller.Post(Message::PLAY_DTMF_STRING, "2"));
    call.clock.Run(1);
    call.caller.Take();
    call.answerer.Take();
    EXPECT_TRUE(call.Transfer(30, 2));
}

TEST(Connection, ThatKnowsNoRetrainCarriesOnAsItWas)
{
    V21Call call("&K4");
    ASSERT_TRUE(call.Escape(call.caller));
    EXPECT_THAT(call.Command(call.caller, "ATO1"), EndsWith("CONNECT 300 NoEC\r\n"));
    call.caller.Send("a\x13\x11z");
    EXPECT_TRUE(call.Await(call.answerer, "az", 1)) << "XOFF and XON are still the modem's";
}

TEST(Connection, NamesAResetAsItsEnd)
{
    V21Call call;
    ASSERT_TRUE(call.Escape(call.caller));
    call.Command(call.caller, "ATZ");
    EXPECT_EQ(call.CallerCause(), Cause::RESET_COMMAND);
}

/// A fast application on a 1200 bit/s line that stops only when it is told to, and never offers a byte twice.
TEST(Connection, LosesNothingOfALongTransferUnderFlowControl)
{
    constexpr char XON = 17, XOFF = 19;
    std::string text = RandomBytes(20000);
    std::ranges::replace_if(
        text, [](char c) { return c == XON || c == XOFF || c == '+'; }, '.');

    for (const std::string flow : {"&K3", "&K4"}) {
        SCOPED_TRACE(flow);
        TwoModems modems;
        sim::LineModem& sender = modems.answerer;
        ASSERT_TRUE(modems.Connect("AT+MS=V23C,0", "AT+MS=V23C,0;" + flow));
        bool stopped = false;
        int stops = 0;
        for (size_t sent = 0; modems.caller.received.size() < text.size() && modems.clock.Now() < 240;) {
            const std::string told = sender.Take();
            const bool stop = !sender.clearToSend || (told.empty() ? stopped && flow == "&K4" : told.back() == XOFF);
            stops += stop && !stopped;
            stopped = stop;
            if (!stopped && sent < text.size()) {
                const sim::CoreHost::Scope scope(sender);
                const std::string piece = text.substr(sent, 100);
                CoreWriteFromDte({reinterpret_cast<const uint8_t*>(piece.data()), piece.size()});
                sent += piece.size();
            }
            modems.clock.Run(0.01);
        }
        EXPECT_TRUE(modems.caller.received == text) << modems.caller.received.size();
        EXPECT_GE(stops, 3);
    }
}

} // namespace
