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

} // namespace
