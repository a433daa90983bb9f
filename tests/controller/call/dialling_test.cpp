// Dialling on the simulated exchange, whose digit decoders are its own, and the limits on redialling.
#include "controller/call/originate.h"
#include "tests/support/two_modems.h"

#include <gmock/gmock.h>

using testing::EndsWith;
using testing::HasSubstr;

namespace {

struct Dialling : testing::Test, TwoModems {
    /// What follows the echo.
    std::string Dial(const std::string& line, double seconds = 30)
    {
        caller.Take();
        const int results = caller.Seen(Status::RESULT_CODE);
        caller.Send(line + "\r");
        int seen = 0;
        caller.onStatus = [&](const StatusRecord& record) { seen += record.code == Status::RESULT_CODE; };
        clock.RunUntil([&] { return seen > 0; }, seconds);
        caller.onStatus = nullptr;
        clock.Run(0.1);
        EXPECT_LE(caller.Seen(Status::RESULT_CODE), results + 1) << "more than one result";
        return caller.Take().substr(line.size() + 1);
    }

    Cause LastCause() { return caller.Last(Status::CONNECTION_INFO, ConnectionItem::TERMINATION_CAUSE)->Get<Cause>(2); }

    std::string DialledString()
    {
        const sim::CoreHost::Scope scope(caller);
        return CtlOriginate().dialString.data();
    }
};

TEST_F(Dialling, SendsTheDigitsByToneOrPulseAndRunsTheRestOfTheLine)
{
    EXPECT_EQ(Dial("ATDT(555) 12-34;S0?"), "\r\n000\r\n\r\nOK\r\n");
    EXPECT_EQ(caller.jack.DialledDigits(), "5551234");
    EXPECT_TRUE(caller.jack.OffHook());

    Dial("ATH&Z1=90");
    EXPECT_EQ(Dial("ATPDS=1;"), "\r\nOK\r\n");
    EXPECT_EQ(Dial("ATD3;"), "\r\nOK\r\n");
    EXPECT_EQ(caller.jack.DialledDigits(), "903");
    Dial("ATH");
    EXPECT_EQ(Dial("ATTDL;"), "\r\nDialing...3\r\nOK\r\n");
    EXPECT_EQ(caller.jack.DialledDigits(), "3");
}

TEST_F(Dialling, ReportsSilenceAsFarAsTheResultLevelAllows)
{
    exchange.tones.dialTone = false;
    EXPECT_EQ(Dial("ATDT5551234;"), "\r\nNO DIALTONE\r\n");
    EXPECT_EQ(LastCause(), Cause::NO_DIAL_TONE);
    EXPECT_NEAR(clock.Now(), 10, 0.3);
    EXPECT_FALSE(caller.jack.OffHook());
    EXPECT_EQ(Dial("ATX3DT5;"), "\r\nOK\r\n");
    EXPECT_NEAR(clock.Now(), 10 + 5.3 + 3, 0.6) << "the wait after a call, then the blind wait";
    EXPECT_EQ(Dial("ATHX1DTW5"), "\r\nNO CARRIER\r\n");
}

TEST_F(Dialling, EndsOnBusyOnTheCarrierWaitAndOnAKey)
{
    EXPECT_EQ(Dial("ATDT101"), "\r\nBUSY\r\n");
    EXPECT_EQ(LastCause(), Cause::LINE_BUSY);
    EXPECT_EQ(Dial("ATX2S7=8DT101"), "\r\nNO CARRIER\r\n");
    EXPECT_EQ(LastCause(), Cause::CONNECTION_TIMEOUT);

    EXPECT_EQ(Dial("ATS7=50DT102", 10), "");
    caller.Send("\n");
    EXPECT_FALSE(Await(caller, "NO CARRIER", 1));
    caller.Send("x");
    EXPECT_TRUE(Await(caller, "\r\nNO CARRIER\r\n", 0.1));
    EXPECT_EQ(LastCause(), Cause::USER_INTERRUPT);
}

TEST_F(Dialling, RepeatsABusyNumberTenTimes)
{
    Dial("ATDT101");
    caller.Send("A>");
    clock.Run(130);
    EXPECT_EQ(caller.Seen(Status::RESULT_CODE, ResultCode::BUSY), 1 + 10);
    EXPECT_EQ(caller.Seen(Status::RESULT_CODE, ResultCode::OK), 0);
}

TEST_F(Dialling, LetsGoOfALineWithTooMuchCurrentEveryTime)
{
    caller.jack.loopCurrentMa = 140;
    EXPECT_EQ(Dial("ATDT102"), "\r\nNO DIALTONE\r\n");
    EXPECT_EQ(caller.Seen(Status::OVERCURRENT), 1);
    EXPECT_LT(clock.Now(), 0.4);
    // The current is as it was, but the controller assumes its nominal one at each seizure until it is told.
    EXPECT_EQ(Dial("ATDT102"), "\r\nNO DIALTONE\r\n");
    EXPECT_EQ(caller.Seen(Status::OVERCURRENT), 2);
}

TEST_F(Dialling, ReportsADeadLineAndTriesItAgainNextTime)
{
    caller.Post(Message::SET_REGISTER, Reg::COMMAND_OPTIONS, 0x8B);
    caller.jack.loopCurrentMa = 0;
    exchange.tones.dialTone = false;
    EXPECT_EQ(Dial("ATDT1;"), "\r\nNO LINE CURRENT\r\n");
    EXPECT_EQ(LastCause(), Cause::NO_LOOP_CURRENT);

    caller.jack.loopCurrentMa = 40;
    exchange.tones.dialTone = true;
    EXPECT_EQ(Dial("ATDT1;"), "\r\nOK\r\n");
}

TEST_F(Dialling, PausesAfterServiceCodesAndBoundsTheString)
{
    caller.Post(Message::SET_REGISTER, Reg::V92_OPTIONS, 6);
    const std::string digits(123, '1');
    Dial("AT&Z0=*70" + digits.substr(5));
    const std::pair<std::string, std::string> cases[] = {
        {"*709", "T*70,9"},  {"*70,9", "T*70,9"}, {"*67*709", "T*67,*70,9"},
        {"9*709", "T9*709"}, {"P*709", "TP*709"}, {"S=0 S=0", "T*70," + digits.substr(5) + "*701"},
    };
    for (const auto& [typed, dialled] : cases) {
        Dial("ATD" + typed, 0.1);
        EXPECT_EQ(DialledString(), dialled);
        caller.Post(Message::END_CALL);
    }
}

TEST_F(Dialling, KeepsToThePhoneDirectory)
{
    {
        const sim::CoreHost::Scope scope(caller);
        CtlOriginate().directory[4] = {"123"};
    }
    EXPECT_EQ(Dial("ATDT9,124;"), "\r\nERROR\r\n");
    EXPECT_EQ(Dial("ATDT23;"), "\r\nERROR\r\n");
    EXPECT_EQ(Dial("ATDT9,1-23;"), "\r\nOK\r\n");
}

TEST_F(Dialling, BarsANumberInJapanForThreeMinutesAfterThreeFailures)
{
    Dial("AT+GCI=00");
    for (const char* line : {"ATDT101", "ATDT1-01", "ATD101"})
        ASSERT_EQ(Dial(line), "\r\nBUSY\r\n");
    EXPECT_EQ(Dial("ATDT101"), "\r\nBLACKLISTED\r\n");
    EXPECT_THAT(Dial("AT%B"), testing::MatchesRegex("\r\nBlacklisted:\r\n101 0(3:00|2:59) min\r\n\r\nOK\r\n"));

    // The bar outlasts the port's closing, less the time for which it was closed.
    caller.Post(Message::SAVE_BLACKLIST);
    for (const auto& [secondsClosed, barred] : {std::pair{170, true}, {181, false}}) {
        sim::CoreHost reopened({.profile = caller.profile});
        reopened.Post(Message::LOAD_BLACKLIST, secondsClosed);
        reopened.Command("ATDT101");
        EXPECT_EQ(reopened.Seen(Status::RESULT_CODE, ResultCode::BLACKLISTED), barred);
    }

    EXPECT_TRUE(caller.Post(Message::ADD_EXEMPT_NUMBER, "101"));
    EXPECT_EQ(Dial("ATDT101"), "\r\nBUSY\r\n");
}

TEST_F(Dialling, DelaysRedialsAndThenBarsForGood)
{
    const std::string number = "101456789012345678901234567#*D";
    caller.Post(Message::SET_REGISTER, Reg::FIRST_REDIAL_DELAY, 20);
    caller.Post(Message::SET_REGISTER, Reg::BLACKLIST_ATTEMPTS, 2);
    ASSERT_EQ(Dial("ATDT" + number), "\r\nBUSY\r\n");
    EXPECT_EQ(Dial("ATDL"), "\r\nDialing...T" + number + "\r\nDELAYED\r\n");
    EXPECT_THAT(Dial("AT%B"), HasSubstr("Delayed:\r\n" + number + " 00:"));
    clock.Run(20);
    EXPECT_EQ(Dial("AT%B"), "\r\nFailed:\r\n" + number + "\r\n\r\nOK\r\n");
    EXPECT_THAT(Dial("ATDL"), EndsWith("BUSY\r\n"));
    EXPECT_THAT(Dial("ATDL"), EndsWith("BLACKLISTED\r\n"));
    EXPECT_EQ(Dial("AT*B"), "01; " + number + "\r\n\r\nOK\r\n");
}

TEST_F(Dialling, SendsTestSignalsUntilAKey)
{
    for (const char* test : {"5", "10", "31", "32", "34", "35,1000,10", "61"}) {
        SCOPED_TRACE(test);
        int peak = 0;
        EXPECT_EQ(Dial(std::string("AT%TT") + test, 3), "");
        caller.jack.onPlay = [&](ConstSamples block) { peak = std::max<int>(peak, std::ranges::max(block)); };
        clock.Run(0.6);
        caller.jack.onPlay = nullptr;
        EXPECT_GT(peak, 3000);
        caller.Send(" ");
        EXPECT_TRUE(Await(caller, "OK", 0.1));
        EXPECT_FALSE(caller.jack.OffHook());
    }
}

} // namespace
