// V.92 modem-on-hold between two modems that have been through phase 2.
#include "phase2_call.h"

namespace {

constexpr int ONE_MINUTE = 5;

/// The parameter says whether it is the digital modem that asks.
class Phase2Hold : public testing::TestWithParam<bool> {
protected:
    void Request(Exception request, int holdTimeOffered)
    {
        asked.parameters.startOptions = StartOption::HOLD_TIMEOUT_CODE.Placed(holdTimeOffered);
        call.Start(V92_MODEM, V92_MODEM);
        ASSERT_TRUE(call.Finishes(Modulation::V92));
        asking.Raise(ExceptionFamily::V92 | request);
        call.clock.Run(0.15);
        asked.Raise(ExceptionFamily::V92 | Exception::V90_REMOTE_RETRAIN);
        call.clock.Run(4);
    }

    Phase2Call call{{.delayMs = 25}};
    Phase2Modem& asking = GetParam() ? call.caller : call.answerer;
    Phase2Modem& asked = GetParam() ? call.answerer : call.caller;
};

} // namespace

TEST_P(Phase2Hold, GrantedAndLaterResumed)
{
    Request(Exception::HOLD_OR_RECONNECT, ONE_MINUTE);
    EXPECT_EQ(asking.Reported(Training::GOING_ON_HOLD), ONE_MINUTE);
    EXPECT_EQ(asking.Seen(Status::TRAINING, Training::MH_DETECTED), 1);
    EXPECT_EQ(asked.Reported(Training::RETURN_TO_V8), Raw(V8Return::SEND_ANSAM_ON_HOLD));

    call.clock.Run(12);
    EXPECT_FALSE(asking.ended);
    EXPECT_TRUE(asking.Post(Message::PUMP_HOLD_ANSWER, HoldDisposition::RECONNECT));
    call.clock.Run(0.02);
    EXPECT_EQ(asking.Reported(Training::RETURN_TO_V8), Raw(V8Return::AWAIT_ANSAM));
}

TEST_P(Phase2Hold, HangingUpWaitsOutTheShortestHold)
{
    Request(Exception::HOLD_OR_RECONNECT, 1);
    EXPECT_EQ(asking.Reported(Training::GOING_ON_HOLD), 1);
    asking.Post(Message::PUMP_HOLD_ANSWER, HoldDisposition::HANG_UP);
    call.clock.Run(5);
    EXPECT_FALSE(asking.ended);
    call.clock.Run(2);
    EXPECT_EQ(asking.Reported(Training::RETURN_TO_V8), Raw(V8Return::AWAIT_ANSAM_TO_CLEAR));
}

TEST_P(Phase2Hold, RefusedAndReconnected)
{
    Request(Exception::HOLD_OR_RECONNECT, 0);
    EXPECT_EQ(asking.Reported(Training::MH_DETECTED), Raw(HoldCode::NACK));
    EXPECT_EQ(asking.Reported(Training::RETURN_TO_V8), Raw(V8Return::AWAIT_ANSAM));
    EXPECT_EQ(asked.Reported(Training::RETURN_TO_V8), Raw(V8Return::SEND_ANSAM));
}

TEST_P(Phase2Hold, RefusedAndCleared)
{
    Request(Exception::HOLD_OR_CLEAR, 0);
    EXPECT_EQ(asked.Reported(Training::MH_DETECTED), Raw(HoldCode::CDA));
    EXPECT_EQ(asking.Seen(Status::CLEARDOWN), 1);
    EXPECT_EQ(asked.Seen(Status::CLEARDOWN), 1);
}

TEST_P(Phase2Hold, UnansweredBecomesARetrain)
{
    call.Start(V92_MODEM, V92_MODEM);
    ASSERT_TRUE(call.Finishes(Modulation::V92));
    asking.Raise(ExceptionFamily::V92 | Exception::HOLD_OR_RECONNECT);
    call.clock.Run(10.5);
    EXPECT_TRUE(asking.Reported(Training::HOLD_TIMEOUT));
    asked.Raise(ExceptionFamily::V92 | Exception::V90_REMOTE_RETRAIN);
    EXPECT_TRUE(call.Finishes(Modulation::V92));
}

INSTANTIATE_TEST_SUITE_P(EitherWay, Phase2Hold, testing::Bool());
