// Collecting a line: echo, editing, repetition, parity and the forms of a result.
#include "sim/host/core_host.h"

#include <gmock/gmock.h>

using testing::EndsWith;

namespace {

std::string Type(sim::CoreHost& host, std::string_view keys)
{
    host.Send(keys);
    host.Run(0.2);
    return host.Take();
}

TEST(CommandLine, EchoesEditsAndAnswers)
{
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"AT\r", "AT\r\r\nOK\r\n"},
        {"xxaat  \r\n", "xxaat  \r\r\nOK\r\n"},
        {"At\raT\r", "At\raT\r"},
        {"ATE0\rAT\r", "ATE0\r\r\nOK\r\n\r\nOK\r\n"},
        {"ATV0\rATG\r", "ATV0\r0\rATG\r4\r"},
        {"ATQ1S0?\rATG\r", "ATQ1S0?\r\r\n000\r\nATG\r"},
        {"ATS2?\rA/", "ATS2?\r\r\n043\r\n\r\nOK\r\nA/\r\n043\r\n\r\nOK\r\n"},
        {"AT\bS29\b?\r", "ATS29\b \b?\r\r\n043\r\n\r\nOK\r\n"},
        {"ATG\x18\r", "ATG\x18\r\nOK\r\n\r"},
        {"ATS7\rAT=30?\r", "ATS7\r\r\nOK\r\nAT=30?\r\r\n030\r\n\r\nOK\r\n"},
        {"ATS3=33S4=35\rAT!", "ATS3=33S4=35\r\r\nOK\r\nAT!!#OK!#"},
        {"ATS0=1GS0=2\rATS0?\r", "ATS0=1GS0=2\r\r\nERROR\r\nATS0?\r\r\n001\r\n\r\nOK\r\n"},
    };
    for (const auto& [keys, expected] : cases) {
        sim::CoreHost host;
        EXPECT_EQ(Type(host, keys), expected);
    }
}

TEST(CommandLine, RefusesMoreThan128Characters)
{
    sim::CoreHost host;
    EXPECT_THAT(host.Command("AT" + std::string(124, ' ') + "S0=1"), EndsWith("\r\nOK\r\n"));
    EXPECT_THAT(host.Command("AT" + std::string(125, ' ') + "S0=2"), EndsWith("\r\nERROR\r\n"));
    EXPECT_THAT(host.Command("ATS0=3" + std::string(5000, 'T')), EndsWith("\r\nERROR\r\n"));
    EXPECT_THAT(host.Command("ATS0?"), EndsWith("001\r\n\r\nOK\r\n"));
}

TEST(CommandLine, AnswersInTheParityOfThePrefix)
{
    sim::CoreHost host;
    host.Command("ATE0");
    EXPECT_EQ(Type(host, "\x41\xD4\x8D"), "\x8D\x0A\xCF\x4B\x8D\x0A") << "even";
    EXPECT_EQ(Type(host, "\xC1\x54\x0D"), "\x0D\x8A\x4F\xCB\x0D\x8A") << "odd";
    EXPECT_EQ(Type(host, "\x61\xF4\x0D"), "\x0D\x8A\x4F\xCB\x0D\x8A") << "odd, lower case";
    EXPECT_EQ(Type(host, "\xC1\xD4\x8D"), "\x8D\x8A\xCF\xCB\x8D\x8A") << "mark";
    EXPECT_EQ(Type(host, "AT+ICF=5,1\r"), "\x8D\x0A\xCF\x4B\x8D\x0A") << "even, as told";
}

TEST(CommandLine, WaitsAWhileForTheApplicationToRead)
{
    sim::CoreHost host;
    host.reading = false;
    host.Send("ATS0=1\r");
    host.Run(0.15);
    EXPECT_EQ(host.Seen(Status::RESULT_CODE), 0);
    host.Run(0.4);
    EXPECT_EQ(host.Seen(Status::RESULT_CODE), 1);
}

} // namespace
