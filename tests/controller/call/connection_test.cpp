// Two modems through a whole call: connecting, escaping, resuming and the ways of hanging up.
#include "controller/call/connection_info.h"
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

} // namespace
