// Two hosted cores on one simulated exchange, and the steps of a call between them.
#pragma once

#include "sim/host/line_modem.h"
#include "sim/line/exchange.h"
#include "tests/support/sample_data.h"

#include <gtest/gtest.h>

/// Succeeds if exactly what was sent has been received.
testing::AssertionResult Arrived(const char* where, const std::string& sent, const std::string& received);

struct TwoModems {
    explicit TwoModems(const sim::LineSettings& line = {}, const sim::HostOptions& options = {},
                       int extraLeadBlocks = 0);

    /// Sends a command line, runs both modems until its final result and returns all that came back.
    std::string Command(sim::LineModem& modem, std::string_view line, double seconds = 5);
    bool Await(sim::LineModem& modem, std::string_view text, double seconds);

    /// Gives each modem its settings, dials, answers at the first ring and waits for both CONNECT lines, which it moves
    /// to `callerResult` and `answererResult`.
    testing::AssertionResult Connect(std::string_view callerSettings = "AT", std::string_view answererSettings = "AT");

    /// Sends `count` random bytes each way at once; succeeds if exactly they arrive within the time.
    testing::AssertionResult Transfer(size_t count, double seconds);
    /// The same with a different count each way, for a line that is faster one way.
    testing::AssertionResult Transfer(size_t toAnswerer, size_t toCaller, double seconds);

    /// Brings a connected modem to command mode with +++.
    testing::AssertionResult Escape(sim::LineModem& modem);

    sim::Exchange exchange;
    sim::LineModem caller;   ///< number 101
    sim::LineModem answerer; ///< number 102
    sim::Clock clock{&caller, &answerer};
    std::string callerResult, answererResult;
    uint32_t transfers = 0;
};
