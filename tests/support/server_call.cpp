#include "tests/support/server_call.h"

#include "tests/support/two_modems.h"

namespace {

sim::ServerSettings WithLaw(sim::ServerSettings settings, sim::Law law)
{
    settings.law = law;
    return settings;
}

bool HeardLine(const sim::CoreHost& host, std::string_view word)
{
    return host.received.find('\n', host.received.find(word)) != std::string::npos;
}

bool HeardCallResult(const sim::CoreHost& host)
{
    return HeardLine(host, "CONNECT") || HeardLine(host, "NO CARRIER") || HeardLine(host, "ERROR");
}

} // namespace

ServerCall::ServerCall(const ServerCallOptions& options)
    : exchange(options.line), caller(exchange.AddSubscriber("101"), options.host, options.extraLeadBlocks),
      server(WithLaw(options.server, options.trunk.law)), trunk(exchange, "102", server, options.trunk)
{}

std::string ServerCall::Command(std::string_view line, double seconds)
{
    caller.Take();
    caller.Send(line);
    caller.Send("\r");
    clock.RunUntil([&] { return HeardLine(caller, "OK") || HeardCallResult(caller); }, seconds);
    return caller.Take();
}

testing::AssertionResult ServerCall::Connect(std::string_view settings)
{
    if (const std::string answer = Command(settings); !answer.ends_with("OK\r\n"))
        return testing::AssertionFailure() << "settings refused: " << answer;
    // Otherwise the server would spend the first seconds of data mode looking for a link protocol.
    if (settings.find("\\N0") != std::string_view::npos)
        server.Command("AT\\N0");
    server.Take();
    caller.Send("ATDT102\r");
    clock.RunUntil([&] { return trunk.jack.OffHook(); }, 20);
    const double answered = clock.Now();
    clock.RunUntil([&] { return HeardCallResult(caller); }, 120);
    secondsToConnect = clock.Now() - answered;
    clock.RunUntil([&] { return HeardCallResult(server); }, 5);

    const bool connected = caller.Heard("CONNECT") && server.Heard("CONNECT");
    result = caller.Take();
    const std::string serverResult = server.Take();
    if (connected)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "caller: " << result << "\nserver: " << serverResult;
}

testing::AssertionResult ServerCall::Transfer(size_t down, size_t up, double seconds)
{
    const std::string downData = RandomBytes(down, ++transfers);
    const std::string upData = RandomBytes(up, ++transfers);
    server.Send(downData);
    caller.Send(upData);
    clock.RunUntil([&] { return caller.received.size() >= down && server.received.size() >= up; }, seconds);
    const testing::AssertionResult downstream = Arrived("caller", downData, caller.Take());
    const testing::AssertionResult upstream = Arrived("server", upData, server.Take());
    return downstream ? upstream : downstream;
}

testing::AssertionResult ServerCall::Carries(double seconds)
{
    return Transfer(size_t(DownBps() * seconds / 10), size_t(UpBps() * seconds / 10), 1.05 * seconds + 1);
}

testing::AssertionResult ServerCall::Escape()
{
    clock.Run(1.2);
    caller.Send("+++");
    const bool escaped = clock.RunUntil([&] { return HeardLine(caller, "OK"); }, 3);
    caller.Take();
    server.Take();
    return testing::AssertionResult(escaped) << "no OK after +++";
}

testing::AssertionResult ServerCall::HangUp()
{
    if (const testing::AssertionResult escaped = Escape(); !escaped)
        return escaped;
    Command("ATH", 15);
    clock.Run(3);
    return testing::AssertionResult(!caller.jack.OffHook() && !trunk.jack.OffHook()) << "still off hook";
}

bool ServerCall::Await(Status code, double seconds)
{
    const int before = caller.Seen(code);
    return clock.RunUntil([&] { return caller.Seen(code) > before; }, seconds);
}

bool ServerCall::AwaitDataMode(double seconds)
{
    const auto entries = [&] {
        return std::array{caller.Seen(Status::RX_DATA_MODE), caller.Seen(Status::TX_DATA_MODE),
                          server.Seen(Status::RX_DATA_MODE), server.Seen(Status::TX_DATA_MODE)};
    };
    const auto before = entries();
    const bool entered = clock.RunUntil([&] { return std::ranges::equal(entries(), before, std::greater{}); }, seconds);
    clock.Run(0.5);
    caller.Take();
    server.Take();
    return entered;
}

int ServerCall::Measured(Measurement what) const
{
    const StatusRecord* report = caller.Last(Status::MEASUREMENT, what);
    return report ? report->Get(2) : -1;
}

int ServerCall::Bps(Status code) const
{
    return caller.Last(code) ? int(CtlRateBitToBps(caller.Last(code)->Get<RateMask>(1))) : 0;
}
