#include "sim/app/call.h"

#include "sim/app/rig.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace sim {
namespace {

constexpr double COMMAND_SECONDS = 5;
constexpr double RING_SECONDS = 30;
constexpr double CONNECT_SECONDS = 120;
constexpr double HANG_UP_SECONDS = 15;
/// A transfer is given up when nothing has arrived for this long.
constexpr double STALL_SECONDS = 60;
constexpr int DEFAULT_DATA_SECONDS = 10;
constexpr int BITS_PER_CHARACTER = 10;

constexpr std::string_view FINAL_RESULTS[] = {"OK",   "CONNECT",   "NO CARRIER", "ERROR",      "NO DIALTONE",
                                              "BUSY", "NO ANSWER", "DELAYED",    "BLACKLISTED"};

struct Failure {
    std::string reason;
};

/// A COM port, or the server's own port.
struct Dte {
    template <typename Port>
    Dte(Port& port) : Send([&port](std::string_view bytes) { port.Send(bytes); }), received(port.received)
    {}
    Dte(Dte&&) = default;

    std::function<void(std::string_view)> Send;
    std::string& received;
};

/// One user's side of the dialogue with a modem, printed as it happens.
class Terminal {
public:
    Terminal(Rig& owner, Dte modem, const char* role) : name(role), port(std::move(modem)), rig(owner) {}

    void Type(const std::string& line, const char* end = "\r")
    {
        Print('>', line);
        typed = line;
        result.clear();
        port.Send(line + end);
    }

    /// Shows the modem's lines up to a final result. Whatever follows that stays at the port.
    bool Answered()
    {
        for (size_t end; result.empty() && (end = port.received.find('\n')) != std::string::npos;) {
            const std::string line = port.received.substr(0, port.received.find_first_of("\r\n"));
            port.received.erase(0, end + 1);
            if (line.empty() || line == typed)
                continue;
            Print('<', line);
            rung |= line == "RING";
            if (std::ranges::any_of(FINAL_RESULTS, [&](std::string_view word) { return line.starts_with(word); }))
                result = line;
        }
        return !result.empty();
    }

    void Expect(std::string_view wanted) const
    {
        if (!result.starts_with(wanted))
            throw Failure{"the " + name + (result.empty() ? " gave no result" : " said " + result) + " after " + typed};
    }

    void Command(const std::string& line, const char* end = "\r", double seconds = COMMAND_SECONDS)
    {
        Type(line, end);
        rig.RunUntil([this] { return Answered(); }, seconds);
        Expect("OK");
    }

    void Configure(const std::string& line)
    {
        if (!line.empty())
            Command(line);
        result.clear();
    }

    /// Ready for the next call: what the last one left at the port is done with.
    void Forget()
    {
        port.received.clear();
        result.clear();
        rung = false;
    }

    void Print(char direction, const std::string& line) const
    {
        std::printf("%7.2f  %-8s %c %s\n", rig.Now(), name.c_str(), direction, line.c_str());
    }

    const std::string name;
    Dte port;
    std::string result;
    bool rung = false;

private:
    Rig& rig;
    std::string typed;
};

std::string ReadFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file || std::filesystem::is_directory(path))
        throw std::invalid_argument("cannot read " + path);
    std::ostringstream contents;
    contents << file.rdbuf();
    return contents.str();
}

std::string RandomData(size_t count, uint32_t seed)
{
    std::mt19937 random(seed);
    std::string data(count, 0);
    // Three plus signs would be an escape, and XON and XOFF may be flow control.
    for (char& byte : data)
        do
            byte = char(random());
        while (byte == '+' || byte == '\x11' || byte == '\x13');
    return data;
}

/// One direction of the transfer.
struct Flow {
    std::string data;
    Terminal& to;
    double start;
    double seconds = 0;

    bool Complete(double now)
    {
        if (seconds == 0 && to.port.received.size() >= data.size())
            seconds = now - start;
        return to.port.received.size() >= data.size();
    }

    void Check() const
    {
        const std::string& got = to.port.received;
        const size_t right = std::ranges::mismatch(data, got).in1 - data.begin();
        if (got != data)
            throw Failure{"the " + to.name + " received " + std::to_string(got.size()) + " of " +
                          std::to_string(data.size()) + " bytes, the first " + std::to_string(right) + " intact"};
    }

    void Summarise() const
    {
        std::printf("to the %-9s %zu bytes intact", to.name.c_str(), data.size());
        if (seconds > 0)
            std::printf(", %.0f bytes/s", double(data.size()) / seconds);
        std::printf("\n");
    }
};

/// Answers the seconds from the answer to the later CONNECT.
double Connect(Rig& rig, Terminal& caller, Terminal& answerer)
{
    caller.Type(std::string("ATDT") + ANSWERER_NUMBER);
    rig.RunUntil([&] { return caller.Answered() | answerer.Answered() || answerer.rung || rig.ServerAnswered(); },
                 RING_SECONDS);
    if (!answerer.rung && !rig.ServerAnswered())
        caller.Expect("CONNECT");
    const double start = rig.Now();
    if (!rig.ServerAnswered())
        answerer.Type("ATA");
    rig.RunUntil([&] { return caller.Answered() & answerer.Answered(); }, CONNECT_SECONDS);
    caller.Expect("CONNECT");
    answerer.Expect("CONNECT");
    return rig.Now() - start;
}

void Transfer(Rig& rig, Flow& up, Flow& down)
{
    up.to.port.Send(down.data);
    down.to.port.Send(up.data);
    const auto arrived = [&] { return up.to.port.received.size() + down.to.port.received.size(); };
    const auto complete = [&] { return up.Complete(rig.Now()) & down.Complete(rig.Now()); };
    for (size_t before = arrived(); !rig.RunUntil(complete, STALL_SECONDS) && arrived() > before;)
        before = arrived();
    up.Check();
    down.Check();
}

void HangUp(Rig& rig, Terminal& caller, Terminal& answerer)
{
    caller.port.received.clear();
    caller.Command("+++", "");
    caller.Command("ATH", "\r", HANG_UP_SECONDS);
    // What the answerer got since the transfer is the escape sequence, and without error control the carrier's end.
    if (rig.RunUntil([&] { return answerer.port.received.ends_with("NO CARRIER\r\n"); }, HANG_UP_SECONDS))
        answerer.Print('<', "NO CARRIER");
    else
        throw Failure{"the " + answerer.name + " did not notice the end of the call"};
}

std::string ProtocolOf(const std::string& connectResult)
{
    std::istringstream words(connectResult);
    std::string connect, rate, protocol;
    return words >> connect >> rate >> protocol ? protocol : "not reported";
}

} // namespace

ExitCode RunCall(const RigOptions& rigOptions, const CallOptions& options)
{
    const std::string file = options.sendFile.empty() ? "" : ReadFile(options.sendFile);
    Rig rig(rigOptions);
    rig.caller.Open();
    if (rig.answerer)
        rig.answerer->Open();
    Terminal caller(rig, rig.caller, "caller");
    Terminal answerer =
        rig.answerer ? Terminal(rig, *rig.answerer, "answerer") : Terminal(rig, rig.ServerPort(), "server");
    const auto dataFor = [&](int bps, uint32_t stream) {
        const size_t count = options.bytes.value_or(size_t(bps) * DEFAULT_DATA_SECONDS / BITS_PER_CHARACTER);
        return options.sendFile.empty() ? RandomData(count, 2 * rigOptions.line.seed + stream) : file;
    };

    try {
        caller.Configure(options.callerSettings);
        answerer.Configure(options.answererSettings);
        for (int call = 1; call <= options.calls; ++call) {
            caller.Forget();
            answerer.Forget();
            const double secondsToConnect = Connect(rig, caller, answerer);
            const std::string protocol = ProtocolOf(caller.result);
            const Connection connection = rig.caller.connection;

            Flow up{dataFor(connection.txBps, 0), answerer, rig.Now()};
            Flow down{dataFor(connection.rxBps, 1), caller, rig.Now()};
            Transfer(rig, up, down);
            HangUp(rig, caller, answerer);

            if (options.calls > 1)
                std::printf("\ncall             %d of %d", call, options.calls);
            std::printf("\nmodulation       %s\n", connection.modulation.c_str());
            std::printf("caller's rates   %d bit/s in, %d bit/s out\n", connection.rxBps, connection.txBps);
            std::printf("protocol         %s\n", protocol.c_str());
            std::printf("CONNECT after    %.1f s\n", secondsToConnect);
            up.Summarise();
            down.Summarise();
            if (call < options.calls)
                std::printf("\n");
        }
        return SUCCEEDED;
    } catch (const Failure& failure) {
        std::fflush(stdout);
        std::fprintf(stderr, "\nThe call failed: %s.\n", failure.reason.c_str());
        return CALL_FAILED;
    }
}

} // namespace sim
