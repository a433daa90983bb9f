// Calls whose start-up the DTE follows or conducts, and those that open with V.8bis.
#include "controller/call/v8bis_start.h"
#include "tests/support/two_modems.h"

#include <gmock/gmock.h>

using testing::ContainsRegex;
using testing::EndsWith;
using testing::HasSubstr;

namespace {

const std::string OK = "\r\nOK\r\n";
const std::string REFUSED = "\r\nERROR\r\n";

struct Call : TwoModems {
    /// Returns once the answerer rings.
    Call(const std::string& callerSettings, const std::string& answererSettings, const std::string& dial = "DT102",
         const sim::LineSettings& line = {})
        : TwoModems(line)
    {
        EXPECT_THAT(Command(caller, "ATE0" + callerSettings), EndsWith(OK));
        EXPECT_THAT(Command(answerer, "ATE0" + answererSettings), EndsWith(OK));
        caller.Send("AT" + dial + "\r");
        EXPECT_TRUE(Await(answerer, "RING\r\n", 20));
        answerer.Take();
    }

    std::string Hear(sim::LineModem& modem, const std::string& text, double seconds = 10)
    {
        Await(modem, text, seconds);
        return modem.Take();
    }

    testing::AssertionResult Connects()
    {
        if (!Await(caller, "CONNECT", 40) || !Await(answerer, "CONNECT", 5))
            return testing::AssertionFailure() << caller.received << answerer.received;
        clock.Run(0.1);
        callerResult = caller.Take();
        answererResult = answerer.Take();
        return Transfer(30, 5);
    }
};

TEST(A8, ReportsFollowAnAutomaticStartUp)
{
    TwoModems call;
    ASSERT_TRUE(call.Connect("ATE0+A8E=6,1", "ATE0+A8E=1,5"));
    EXPECT_THAT(call.callerResult, ContainsRegex("A8A:1.*A8M:C1[0-9A-F]+\r.*A8J:1.*CONNECT 33600"));
    EXPECT_THAT(call.answererResult, ContainsRegex("A8M:C1[0-9A-F]+\r.*A8J:1.*CONNECT 33600"));
    EXPECT_TRUE(call.Transfer(1000, 5));
}

TEST(A8, BothDtesConductV8)
{
    Call call("+A8E=5,1", "+A8E=1,2");
    call.answerer.Send("ATA\r");
    EXPECT_EQ(call.Hear(call.caller, OK), "\r\n+A8A:1\r\n" + OK);
    // Data, by V.34 or V.21; the answer leaves V.21.
    call.caller.Send("AT+A8M=C1451090\r");
    EXPECT_EQ(call.Hear(call.answerer, OK), "\r\n+A8M:C1451090\r\n" + OK);
    EXPECT_EQ(call.Command(call.answerer, "AT+A8M=C1051090"), OK);
    EXPECT_EQ(call.Hear(call.caller, OK), "\r\n+A8M:C1051090\r\n" + OK);
    call.caller.Send("ATO\r");
    EXPECT_EQ(call.Hear(call.answerer, "+A8J:1\r\n"), "\r\n+A8J:1\r\n");
    call.answerer.Send("ATO\r");
    ASSERT_TRUE(call.Connects());
    EXPECT_THAT(call.callerResult, HasSubstr("CONNECT 300"));
}

TEST(A8, APlainAnswerToneLeavesTheRestToO)
{
    Call call("+MS=V21;+A8E=5,1", "+MS=V21");
    call.answerer.Send("ATA\r");
    EXPECT_EQ(call.Hear(call.caller, OK), "\r\n+A8A:2\r\n" + OK);
    call.caller.Send("ATO\r");
    EXPECT_TRUE(call.Connects());
}

TEST(A8, TheCallIndicatorIsHeardAndTheAnswerAfterIt)
{
    Call call("+A8E=2,1,C1", "+A8E=1,5,,2;+A8T=0,,,0,1");
    EXPECT_EQ(call.Command(call.answerer, "ATA"), OK);
    EXPECT_EQ(call.Hear(call.answerer, "C1\r\n", 3), "\r\n+A8I:C1\r\n");
    call.answerer.Send("ATA\r");
    EXPECT_EQ(call.Hear(call.caller, OK), "\r\n+A8A:1\r\n" + OK);
}

TEST(A8, BothDtesConductV8bisAndThenConnect)
{
    Call call("+A8E=1,1,,2;+A8T=0,,,0,1", "+A8E=1,1,,2;+A8T=0,,,1,1", "DT102;");
    EXPECT_EQ(call.caller.Take(), OK);
    EXPECT_EQ(call.Command(call.answerer, "ATA"), OK);
    const auto say = [&](sim::LineModem& sender, sim::LineModem& listener, const std::string& what) {
        EXPECT_EQ(call.Command(sender, "AT+A8T=" + what), OK);
        call.clock.Run(0.7);
        return listener.Take();
    };
    EXPECT_EQ(say(call.answerer, call.caller, "4"), "\r\n+A8R:3\r\n");
    EXPECT_EQ(say(call.caller, call.answerer, "10,2281808081,218"), "\r\n+A8R:10,2281808081,2180\r\n");
    EXPECT_EQ(say(call.answerer, call.caller, ",24"), "\r\n+A8R:0,24\r\n");

    call.caller.Send("ATD\r");
    call.answerer.Send("ATA\r");
    EXPECT_TRUE(call.Connects());
}

/// Nothing in a call leads an answering modem to open a transaction, so the test starts both ends.
void StartBothEnds(Call& call)
{
    call.answerer.Send("ATA\r");
    call.clock.Run(1);
    for (const auto& [modem, start] :
         {std::pair{&call.answerer, &CtlStartV8Answer}, {&call.caller, CtlStartV8Originate}}) {
        const sim::CoreHost::Scope scope(*modem);
        start();
    }
}

TEST(V8bisStart, ATransactionLeadsToAConnection)
{
    for (const std::string settings : {"", "+MS=V21"}) {
        Call call("S50=15" + settings, "S50=15");
        StartBothEnds(call);
        EXPECT_TRUE(call.Connects()) << settings;
        EXPECT_EQ(call.answerer.Seen(Status::V8BIS, V8bisEvent::MS), 1);
        EXPECT_EQ(call.caller.Seen(Status::V8BIS, V8bisEvent::ACK1), 1);
    }
}

// V.8bis sends its messages in V.21, whose receiver must hear a signal above -43 dBm and no longer below -48 dBm. The
// modems send at -10 dBm.
TEST(V8bisStart, ATransactionIsHeardDownToV21sLimit)
{
    for (const auto& [lossDb, heard] : {std::pair{33.0, true}, {39.0, false}}) {
        Call call("S50=15", "S50=15", "DT102", {.lossDb = lossDb, .snrDb = 40});
        StartBothEnds(call);
        call.clock.Run(5);
        EXPECT_EQ(call.answerer.Seen(Status::V8BIS, V8bisEvent::MS), heard) << lossDb;
        EXPECT_EQ(call.caller.Seen(Status::V8BIS, V8bisEvent::ACK1), heard) << lossDb;
    }
}

TEST(V8bisStart, AModeSelectionWithinTheOfferOrOfV8AloneIsAccepted)
{
    using namespace V8bisOctet;
    V8bisRecord local{V8BIS_START_WITH_V8};
    local[APPLICATIONS] = V8BIS_DATA;
    local[FAST_MODULATIONS] = 0x10;
    local[SLOW_MODULATIONS] = 0x0A;
    const struct {
        uint8_t startUp, fast, slow;
        V8bisVerdict verdict;
        ModulationMask agreed;
    } cases[] = {
        {V8BIS_START_WITH_V8, 0, 0, V8bisVerdict::ACCEPTED, Modulation::NONE},
        {V8BIS_START_WITH_V8, 0x10, 0, V8bisVerdict::ACCEPTED, Modulation::V34},
        {0, 0, 0x08, V8bisVerdict::ACCEPTED, Modulation::V21},
        {V8BIS_START_WITH_V8, 0x20, 0, V8bisVerdict::UNSUPPORTED, Modulation::NONE},
        {0, 0, 0, V8bisVerdict::UNSUPPORTED, Modulation::NONE},
    };
    sim::CoreHost host;
    const sim::CoreHost::Scope scope(host);
    for (const auto& c : cases) {
        V8bisRecord selected{c.startUp};
        selected[APPLICATIONS] = V8BIS_DATA;
        selected[FAST_MODULATIONS] = c.fast;
        selected[SLOW_MODULATIONS] = c.slow;
        EXPECT_EQ(CtlV8CompareMenus(local, selected), c.verdict) << &c - cases;
        EXPECT_EQ(CtlV8bisStart().v8Modulations, c.agreed) << &c - cases;
    }
}

TEST(A8, Settings)
{
    const std::pair<std::string, std::string> dialogues[] = {
        {"+A8E?", "\r\n+A8E:1,1,,1" + OK},
        {"+A8E=2,1,21,0,\"6\",\"1\";+A8E?", "\r\n+A8E:2,1,21,0" + OK},
        {"+A8T=0,,,2,1,1;+A8T?", "\r\n+A8T:,,,2,1,1\r\n" + OK},
        {"+A8E=2,1,0", REFUSED},
        {"+A8E=1,6", REFUSED},
        {"+A8M=C1", REFUSED},
        {"+A8T=3", REFUSED},
    };
    for (const auto& [line, reply] : dialogues) {
        sim::CoreHost host;
        host.Command("ATE0");
        EXPECT_EQ(host.Command("AT" + line), reply) << line;
    }
}

} // namespace
