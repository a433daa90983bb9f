// A hosted core that dials the provider's modem on a digital trunk, and the steps of that call.
#pragma once

#include "sim/host/line_modem.h"
#include "sim/server/server.h"

#include <gtest/gtest.h>

struct ServerCallOptions {
    sim::LineSettings line = sim::PcmLoop();
    sim::TrunkSettings trunk;
    sim::ServerSettings server; ///< its law follows the trunk's
    sim::HostOptions host;
    int extraLeadBlocks = 0;
};

/// The server, with a place where a test can do to its codewords what a network might.
class ServerBehindNetwork : public sim::Server {
public:
    using Server::Server;

    bool Transfer(ConstBytes upstream, Bytes downstream) override
    {
        const bool offHookStill = Server::Transfer(upstream, downstream);
        if (network)
            network(downstream);
        return offHookStill;
    }

    std::function<void(Bytes)> network;
};

struct ServerCall {
    explicit ServerCall(const ServerCallOptions& options = {});

    /// Sends a command line, runs until its final result and returns all that came back.
    std::string Command(std::string_view line, double seconds = 5);

    /// Gives the caller its settings, dials, and waits for both CONNECT lines. The caller's goes to `result`.
    testing::AssertionResult Connect(std::string_view settings = "AT");

    /// Sends so many random bytes each way at once; succeeds if exactly they arrive within the time.
    testing::AssertionResult Transfer(size_t down, size_t up, double seconds);
    /// The same with what the two rates carry in the time as start-stop characters.
    testing::AssertionResult Carries(double seconds);

    testing::AssertionResult Escape();
    testing::AssertionResult HangUp();

    /// Runs until the caller reports the status once more.
    bool Await(Status code, double seconds);
    /// Runs until both ends have entered data mode afresh, and drops what they made of the interruption.
    bool AwaitDataMode(double seconds);

    int DownBps() const { return Bps(Status::RX_RATE); }
    int UpBps() const { return Bps(Status::TX_RATE); }
    /// The caller's latest report of it; -1 if there is none.
    int Measured(Measurement what) const;

    sim::Exchange exchange;
    sim::LineModem caller;
    ServerBehindNetwork server;
    sim::Trunk trunk;
    sim::Clock clock{&caller};
    std::string result;
    /// From the server's answer to the caller's CONNECT.
    double secondsToConnect = 0;

private:
    int Bps(Status code) const;

    uint32_t transfers = 0;
};
