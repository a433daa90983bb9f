// The class 1 commands between two modems, on V.21.
#include "tests/support/two_modems.h"

#include <gmock/gmock.h>

using namespace std::string_literals;
using testing::EndsWith;
using testing::HasSubstr;
using testing::StartsWith;

namespace {

const std::string END = "\x10\x03";
const std::string CONNECT = "\r\nCONNECT\r\n";
const std::string OK = "\r\nOK\r\n";
const std::string CSI = "\xFF\x03\x40 101 \x10\x10\x11\x13"s;
const std::string DIS = "\xFF\x13\x80\x00\xEE\xF8"s;

struct FaxCall : TwoModems {
    /// Returns with the answerer sending flags and the caller listening for them.
    explicit FaxCall(const sim::LineSettings& line = {}, std::string answererSettings = "+FCLASS=1") : TwoModems(line)
    {
        Command(caller, "ATE0+FCLASS=1");
        Command(answerer, "ATE0" + answererSettings);
        caller.Send("ATDT102\r");
        EXPECT_TRUE(Await(answerer, "RING\r\n", 20));
        answerer.Take();
        answerer.Send("ATA\r");
        EXPECT_TRUE(Await(answerer, CONNECT, 12)) << answerer.received;
        answered = answerer.Take();
    }

    /// Sends bytes and answers all that comes back up to the given text.
    std::string Say(sim::LineModem& modem, const std::string& bytes, const std::string& until, double seconds = 5)
    {
        modem.Send(bytes);
        Await(modem, until, seconds);
        return modem.Take();
    }

    /// Brings both ends to command mode.
    void PassFirstFrame()
    {
        EXPECT_EQ(Say(answerer, DIS + END, OK), OK);
        EXPECT_THAT(Say(caller, "", OK), StartsWith(CONNECT + DIS));
    }

    std::string answered;
};

/// A received frame less its FCS, which is shielded like the rest.
std::string Payload(const std::string& reply)
{
    if (!reply.starts_with(CONNECT) || !reply.ends_with(END + OK))
        return reply;
    std::string frame = reply.substr(CONNECT.size(), reply.size() - CONNECT.size() - END.size() - OK.size());
    for (int octet = 0; octet < 2; ++octet)
        frame.resize(frame.size() - (frame.back() == '\x10' ? 2 : 1));
    return frame;
}

TEST(FaxClass1, FramesPassBothWays)
{
    FaxCall call;
    EXPECT_EQ(call.Say(call.answerer, CSI + END, CONNECT), CONNECT);
    EXPECT_EQ(call.Say(call.answerer, DIS + END, OK), OK);
    EXPECT_EQ(Payload(call.Say(call.caller, "", OK)), CSI);
    EXPECT_EQ(Payload(call.Say(call.caller, "AT+FRH=3\r", OK)), DIS);

    // A frame that comes in pieces, and whose first hundred octets already take longer than the usual tail.
    const std::string longFrame = "\xFF\x13"s + std::string(200, 'x');
    call.answerer.Send("AT+FRH=3\r");
    EXPECT_EQ(call.Say(call.caller, "AT+FTH=3\r", CONNECT), CONNECT);
    call.caller.Send(longFrame + "\x10");
    call.clock.Run(1.5);
    EXPECT_EQ(call.Say(call.caller, "\x03", OK, 7), OK);
    EXPECT_EQ(Payload(call.Say(call.answerer, "", OK)), longFrame);

    EXPECT_EQ(call.Say(call.caller, "ATH\r", OK), OK);
    EXPECT_FALSE(call.caller.jack.OffHook());
}

TEST(FaxClass1, AnEchoOfTheLastFrameIsNotDelivered)
{
    FaxCall call;
    call.PassFirstFrame();
    call.answerer.Send("AT+FRH=3\r");
    call.Say(call.caller, "AT+FTH=3\r", CONNECT);
    call.Say(call.caller, DIS + END, OK);
    EXPECT_EQ(call.Say(call.answerer, "", OK, 0.5), CONNECT);

    const std::string dcs = "\xFF\x13\x83\x00\x46"s;
    call.Say(call.caller, "AT+FTH=3\r", CONNECT);
    call.Say(call.caller, dcs + END, OK);
    EXPECT_EQ(Payload(CONNECT + call.Say(call.answerer, "", OK)), dcs);
}

TEST(FaxClass1, WaitsEndByTimeSilenceOrKey)
{
    FaxCall call;
    call.PassFirstFrame();
    call.clock.Run(0.2);
    const auto secondsFor = [&](const std::string& line, const std::string& result) {
        const double start = call.clock.Now();
        EXPECT_EQ(call.Say(call.caller, line, result, 8), result) << line;
        return call.clock.Now() - start;
    };
    EXPECT_NEAR(secondsFor("AT+FTS=50\r", OK), 0.52, 0.03);
    EXPECT_LT(secondsFor("AT+FTS=0\r", OK), 0.05);
    EXPECT_LT(secondsFor("AT+FRS=0\r", OK), 0.05);
    secondsFor("AT+FTS=256\r", "\r\nERROR\r\n");
    EXPECT_NEAR(secondsFor("ATS7=2+FRH=3\r", "\r\nNO CARRIER\r\n"), 2, 0.1);
    secondsFor("AT+FRH=3\rx", OK);

    // The far end sends flags until its DTE has been idle for five seconds.
    call.Say(call.answerer, "AT+FTH=3\r", CONNECT);
    call.clock.Run(0.1);
    EXPECT_NEAR(secondsFor("AT+FRS=20\r", OK), 5.2, 0.15);
    EXPECT_EQ(call.answerer.Take(), "\r\nERROR\r\n");
}

TEST(FaxClass1, FlagsWithoutAFrameEndInAnError)
{
    FaxCall call;
    EXPECT_EQ(call.Say(call.caller, "", "ERROR\r\n", 6), CONNECT + END + "\r\nERROR\r\n");
}

TEST(FaxClass1, FlagsInPlaceOfAPageAreReportedAndTheirFrameCanStillBeHad)
{
    const std::string carrierError = "\r\n+FCERROR\r\n";
    for (const std::string code : {"48", "96", "145"}) {
        SCOPED_TRACE(code);
        FaxCall call;
        call.PassFirstFrame();
        call.clock.Run(0.2);
        call.caller.Send("AT+FRM=" + code + "\r");
        call.Say(call.answerer, "AT+FTH=3\r", CONNECT);
        EXPECT_EQ(call.Say(call.caller, "", carrierError, 0.6), carrierError);
        call.answerer.Send(DIS + END);
        EXPECT_EQ(Payload(call.Say(call.caller, "AT+FRH=3\r", OK)), DIS);
    }
}

TEST(FaxClass1, RawDataIsShieldedBothWays)
{
    FaxCall call;
    call.PassFirstFrame();
    call.clock.Run(0.2);
    call.Say(call.caller, "AT+FRM=3\r", CONNECT);
    call.Say(call.answerer, "AT+FTM=3\r", CONNECT);
    // DLE with an unknown code is dropped. The pattern survives any slip of the octet boundary.
    EXPECT_EQ(call.Say(call.answerer, "\x10x"s + std::string(64, '\x11') + END, OK), OK);
    const std::string heard = call.Say(call.caller, "x", OK);
    EXPECT_THAT(heard, EndsWith(END + OK));
    EXPECT_GE(std::ranges::count(heard, heard[heard.size() / 2]), 62);
    EXPECT_EQ(std::popcount(uint8_t(heard[heard.size() / 2])), 2);
}

TEST(FaxClass1, AdaptiveAnswerTellsFaxFromData)
{
    EXPECT_EQ(FaxCall({}, "+FAE=1").answered, "\r\nFAX\r\n" + CONNECT);

    TwoModems data;
    ASSERT_TRUE(data.Connect("AT+MS=V21", "AT+MS=V21;+FCLASS=1;+FAA=1"));
    EXPECT_THAT(data.answererResult, HasSubstr("DATA\r\n"));
    EXPECT_TRUE(data.Transfer(20, 3));
}

TEST(FaxClass1, SettingsAndLists)
{
    const std::pair<std::string, std::string> dialogues[] = {
        {"+FTM=?", "\r\n3,24,48,72,96,73,74,97,98,121,122,145,146\r\n" + OK},
        {"%^QUARN-SERVICE S52=1+FRH=?", "\r\n3,24,48\r\n" + OK},
        {"+FRM=?;+FTH=?",
         "\r\n3,24,48,72,96,73,74,97,98,121,122,145,146\r\n\r\n3,24,48,72,96,73,74,97,98,121,122,145,146\r\n" + OK},
        {"+FPR=18;+FPR?;+IPR=115200;+FPR?;+FPR=0;+FPR?", "\r\n18\r\n\r\n255\r\n\r\n0\r\n" + OK},
        {"+FLO=1;+FLO?;+IFC?", "\r\n1\r\n\r\n+IFC:1,1\r\n" + OK},
        {"+FAE=1;+FAE?;+FAA?", "\r\n1\r\n\r\n0\r\n" + OK},
        {"+FPR=3", "\r\nERROR\r\n"},
        {"+FAE=2", "\r\nERROR\r\n"},
        {"+FCLASS=1;+FTH=3", "\r\nERROR\r\n"},
    };
    for (const auto& [line, reply] : dialogues) {
        sim::CoreHost host;
        host.Command("ATE0");
        EXPECT_EQ(host.Command("AT" + line), reply) << line;
    }
}

} // namespace
