// Fax pages between two of our pumps.
#include "tests/support/pump_end.h"

#include <gtest/gtest.h>
#include <set>

namespace {

using enum FaxDirection;

constexpr int PAGE_BITS = 24000;

struct FaxPages : LeasedLine {
    explicit FaxPages(const sim::LineSettings& line) : LeasedLine(line)
    {
        first = std::ref(sender);
        second = std::ref(receiver);
    }

    /// Sends one page and answers at which bit of what the receiver delivered it begins, or nothing if the receiver
    /// did not deliver it whole and unchanged.
    std::optional<size_t> Page(uint32_t modeOptions)
    {
        receiver.StartFax(RECEIVE, Modulation::V17, 14400, modeOptions);
        clock.Run(0.1);
        sender.StartFax(TRANSMIT, Modulation::V17, 14400, modeOptions);
        clock.RunUntil([&] { return sender.sent.size() >= PAGE_BITS; }, 10);
        sender.Post(Message::CLEARDOWN);
        clock.RunUntil([&] { return sender.Seen(Status::CLEARDOWN); }, 1);
        sender.Post(Message::STOP_SERVICES);
        clock.Run(0.3);
        const size_t start = receiver.received.find(sender.sent.substr(0, 48));
        if (start == std::string::npos || receiver.Delivered(sender) != sender.sent.size() ||
            receiver.Errors(sender) != 0)
            return std::nullopt;
        return start;
    }

    PumpEnd sender, receiver;
};

// A page after a short training must come whole, and at the bit of what is delivered where a page after the long
// training comes, on an octet boundary, however the clock moves the reversal in its group from page to page; the
// fraction of a symbol by which the line delays the signal must not matter either.
TEST(V17, PagesAfterAShortTrainingComeWholeAndInStep)
{
    constexpr int PAGES = 10;
    constexpr double SYMBOL_MS = 1000.0 / 2400;
    for (int phase = 0; phase < 10; ++phase) {
        const double delayMs = 5 + SYMBOL_MS * (phase % 5) / 5, ppm = phase < 5 ? 30 : -100;
        SCOPED_TRACE(testing::Message() << delayMs << " ms, " << ppm << " ppm");
        FaxPages line({.snrDb = 30, .delayMs = delayMs, .clockOffsetPpm = ppm, .shiftHz = phase < 5 ? 0 : 2.0});
        const std::optional<size_t> longStart = line.Page(ModeOption::ECHO_PROTECTION_TONE);
        ASSERT_TRUE(longStart);
        EXPECT_EQ(*longStart % 8, 0u);
        std::set<size_t> starts;
        int whole = 0;
        for (int page = 0; page < PAGES; ++page) {
            const std::optional<size_t> start = line.Page(ModeOption::V17_SHORT_TRAINING);
            whole += bool(start);
            if (start)
                starts.insert(*start);
        }
        EXPECT_EQ(whole, PAGES);
        EXPECT_EQ(starts, std::set{*longStart});
    }
}

// A fax pump starts at the highest of its rates that the rate word allows, and at its lowest only when the word asks
// for that alone: a word that names its lowest rate beside rates the modulation lacks is refused.
TEST(FaxPump, StartsAtTheHighestAllowedRateAndAtTheLowestOnlyWhenAskedForAlone)
{
    const struct {
        ModulationMask modulation;
        RateMask allowed;
        int bps; // 0: refused
    } cases[] = {
        {Modulation::V17, RateRange(2400, 14400), 14400},
        {Modulation::V17, RateBit(9600) | RateBit(7200), 9600},
        {Modulation::V17, RateBit(7200), 7200},
        {Modulation::V17, RateBit(7200) | RateBit(4800), 0},
        {Modulation::V17, RateBit(4800), 0},
        {Modulation::V29, RateBit(7200) | RateBit(2400), 7200},
        {Modulation::V29, RateBit(4800), 4800},
        {Modulation::V29, RateBit(4800) | RateBit(2400), 0},
        {Modulation::V27TER, RateBit(4800) | RateBit(2400), 4800},
        {Modulation::V27TER, RateBit(2400), 2400},
        {Modulation::V27TER, RateBit(2400) | RateBit(1200), 0},
    };
    for (const auto& [modulation, allowed, bps] : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << modulation << " " << allowed);
        PumpEnd end;
        LeasedLine line;
        line.first = std::ref(end);
        CoreMessage start =
            StartMessage(Message::START_FAX_CALL, Role{Raw(TRANSMIT)}, modulation, UsualParameters(allowed));
        EXPECT_EQ(end.Post(start), bps != 0);
        line.clock.Run(2);
        // V.29's transmitter tells its rate only through its training.
        const StatusRecord* rate = end.Last(Status::TX_RATE);
        if (modulation != Modulation::V29) {
            EXPECT_EQ(rate ? CtlRateBitToBps(rate->Get<RateMask>(1)) : 0, bps);
        }
    }
}

} // namespace
