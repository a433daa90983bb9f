#include "tests/support/two_modems.h"

namespace {

constexpr std::string_view CALL_RESULTS[] = {"CONNECT", "NO CARRIER", "NO DIALTONE", "NO ANSWER", "BUSY", "ERROR"};

/// The length of `text` up to the end of the first line that holds `word`; 0 if there is none yet.
size_t LineEnd(const std::string& text, std::string_view word)
{
    const size_t end = text.find('\n', text.find(word));
    return end == std::string::npos ? 0 : end + 1;
}

size_t CallResultEnd(const std::string& text)
{
    for (std::string_view result : CALL_RESULTS)
        if (const size_t end = LineEnd(text, result))
            return end;
    return 0;
}

std::string TakeCallResult(sim::LineModem& modem)
{
    const size_t end = CallResultEnd(modem.received);
    std::string result = modem.received.substr(0, end ? end : std::string::npos);
    modem.received.erase(0, result.size());
    return result;
}

} // namespace

testing::AssertionResult Arrived(const char* where, const std::string& sent, const std::string& received)
{
    if (sent == received)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "the " << where << " received " << received.size() << " of " << sent.size()
                                       << " bytes, right up to "
                                       << std::ranges::mismatch(sent, received).in1 - sent.begin();
}

TwoModems::TwoModems(const sim::LineSettings& line, const sim::HostOptions& options, int extraLeadBlocks)
    : exchange(line), caller(exchange.AddSubscriber("101"), options, extraLeadBlocks),
      answerer(exchange.AddSubscriber("102"), options, extraLeadBlocks)
{}

std::string TwoModems::Command(sim::LineModem& modem, std::string_view line, double seconds)
{
    modem.Take();
    modem.Send(line);
    modem.Send("\r");
    clock.RunUntil([&] { return modem.Heard("OK\r\n") || CallResultEnd(modem.received); }, seconds);
    return modem.Take();
}

bool TwoModems::Await(sim::LineModem& modem, std::string_view text, double seconds)
{
    return clock.RunUntil([&] { return modem.Heard(text); }, seconds);
}

testing::AssertionResult TwoModems::Connect(std::string_view callerSettings, std::string_view answererSettings)
{
    for (const auto& [modem, settings] : {std::pair{&caller, callerSettings}, {&answerer, answererSettings}})
        if (const std::string answer = Command(*modem, settings); !answer.ends_with("OK\r\n"))
            return testing::AssertionFailure() << "settings refused: " << answer;

    caller.Send("ATDT102\r");
    if (!Await(answerer, "RING\r\n", 20))
        return testing::AssertionFailure() << "no RING; the caller says " << caller.received;
    answerer.Take();
    answerer.Send("ATA\r");
    clock.RunUntil([&] { return CallResultEnd(caller.received) && CallResultEnd(answerer.received); }, 90);
    callerResult = TakeCallResult(caller);
    answererResult = TakeCallResult(answerer);
    if (LineEnd(callerResult, "CONNECT") && LineEnd(answererResult, "CONNECT"))
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "caller: " << callerResult << "\nanswerer: " << answererResult;
}

testing::AssertionResult TwoModems::Transfer(size_t count, double seconds)
{
    return Transfer(count, count, seconds);
}

testing::AssertionResult TwoModems::Transfer(size_t toAnswerer, size_t toCaller, double seconds)
{
    const std::string up = RandomBytes(toAnswerer, ++transfers);
    const std::string down = RandomBytes(toCaller, ++transfers);
    caller.Send(up);
    answerer.Send(down);
    clock.RunUntil([&] { return caller.received.size() >= toCaller && answerer.received.size() >= toAnswerer; },
                   seconds);
    const auto atAnswerer = Arrived("answerer", up, answerer.Take());
    const auto atCaller = Arrived("caller", down, caller.Take());
    return atAnswerer ? atCaller : atAnswerer;
}

testing::AssertionResult TwoModems::Escape(sim::LineModem& modem)
{
    modem.Take();
    modem.Send("+++");
    if (!Await(modem, "OK\r\n", 3))
        return testing::AssertionFailure() << "no OK after +++";
    // The escape characters also travel to the far end as data.
    caller.Take();
    answerer.Take();
    return testing::AssertionSuccess();
}
