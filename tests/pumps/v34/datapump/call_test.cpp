// Whole V.34 calls, as the two applications see them.
#include "tests/support/two_modems.h"

namespace {

constexpr char RAW[] = "AT\\N0";

int Trainings(const sim::LineModem& modem)
{
    return modem.Seen(Status::TRAINING, Training::PHASE3_STARTED);
}

TEST(V34Call, CarriesAMinuteOfRawDataAt33600WhateverTheHostBuffers)
{
    for (const auto& [extraLeadBlocks, seconds] : {std::pair{0, 60}, {6, 3}}) {
        TwoModems call({.delayMs = 10, .nearEchoDb = 10, .farEchoDb = 35}, {}, extraLeadBlocks);
        ASSERT_TRUE(call.Connect(RAW, RAW));
        EXPECT_NE(call.callerResult.find("CONNECT 33600"), std::string::npos) << call.callerResult;
        EXPECT_TRUE(call.Transfer(3360 * seconds, seconds + 1));
        for (const sim::LineModem* modem : {&call.caller, &call.answerer})
            EXPECT_EQ(modem->Seen(Status::EXCEPTION), modem->Seen(Status::EXCEPTION, 0));
    }
}

TEST(V34Call, SettingsAtEitherEndLimitTheRate)
{
    std::vector<std::pair<std::string, int>> limits{
        {"S60=4", 21600},  {"S60=8", 26400},  {"S60=16", 26400},
        {"S60=32", 28800}, {"S60=64", 31200}, {"+MS=V34,0,2400,2400", 2400},
    };
    for (int bps = 4800; bps < 33600; bps += 2400)
        limits.emplace_back("+MS=V34,1,2400," + std::to_string(bps), bps);
    for (const auto& [setting, bps] : limits) {
        for (const bool atCaller : {true, false}) {
            SCOPED_TRACE(setting + (atCaller ? " calling" : " answering"));
            TwoModems call;
            ASSERT_TRUE(call.Connect(RAW + (atCaller ? setting : ""), RAW + (atCaller ? "" : setting)));
            EXPECT_NE(call.answererResult.find("CONNECT " + std::to_string(bps)), std::string::npos)
                << call.answererResult;
            EXPECT_TRUE(call.Transfer(200, 2));
        }
    }
}

TEST(V34Call, RetrainsAndRenegotiatesOnCommand)
{
    for (const std::string seamless : {"+MSC=0", "+MSC=1"}) {
        TwoModems call({.delayMs = 70});
        ASSERT_TRUE(call.Connect(RAW + seamless, RAW + seamless));
        for (sim::LineModem* modem : {&call.caller, &call.answerer}) {
            for (const std::string command : {"ATO2", "ATO1"}) {
                SCOPED_TRACE(seamless + " " + command);
                call.clock.Run(1.5);
                ASSERT_TRUE(call.Escape(*modem));
                const int reports = modem->Seen(Status::RX_RATE);
                modem->Send(command + "\r");
                ASSERT_TRUE(call.clock.RunUntil([&] { return modem->Seen(Status::RX_RATE) > reports; }, 20));
                call.clock.Run(1);
                call.caller.Take();
                call.answerer.Take();
                EXPECT_TRUE(call.Transfer(3000, 2));
            }
        }
        EXPECT_EQ(Trainings(call.caller), 3);
        EXPECT_EQ(call.caller.Seen(Status::RENEGOTIATION), seamless == "+MSC=0");
    }
}

TEST(V34Call, EndsByACleardownOrALostCarrier)
{
    for (const bool hangUp : {true, false}) {
        TwoModems call;
        ASSERT_TRUE(call.Connect(RAW, RAW));
        call.clock.Run(1.5);
        if (hangUp) {
            ASSERT_TRUE(call.Escape(call.caller));
            call.caller.Send("ATH\r");
        } else {
            call.answerer.jack.DropOut(2);
        }
        EXPECT_TRUE(call.Await(call.answerer, "NO CARRIER", 8));
        EXPECT_EQ(call.caller.Seen(Status::CLEARDOWN_INITIATED), hangUp);
        EXPECT_EQ(call.answerer.Seen(Status::REMOTE_CLEARDOWN), hangUp);
    }
}

} // namespace
