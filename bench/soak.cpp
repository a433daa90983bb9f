// Long runs through the whole driver, always under error control.
//
//   bench_soak calls [COUNT [FIRST_SEED]] [--processors N] [--jitter US] [--hardware NAME] [--status]
//       calls of every modulation over lines that can carry them, each board in turn unless one is named, on a PC
//       with one processor unless told (with several, 25 us of jitter unless told). Every second call runs over one
//       of the network models that can carry its modulation, in turn, and the others over a random line. Each call
//       has a process of its own, so that a bug check ends only that call, and a limit on its processor time, so that
//       a PC that spins without moving the line on counts as hung.
//   bench_soak hour [SEED]                  one V.34 call of an hour, with bursts of noise, steps of the gain,
//       dropouts and a clock offset; it counts the retrains and renegotiations
//
// Exits with 1 after a bug check, a wrong byte, a leak, a call that neither carries its data nor clears, or a modem
// that no longer answers, or if under 99 % of the calls are intact.
#include "sim/app/rig.h"
#include "sim/line/networks.h"
#include "tests/support/sample_data.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <map>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr double LEAST_CONNECTED = 0.99;
/// Processor time a call may take: the slowest, on four processors, takes a few seconds.
constexpr rlim_t CALL_PROCESSOR_SECONDS = 120;
constexpr const char* RANDOM_LINE = "random line";

struct Carrier {
    std::string name;
    /// Ample for the slowest rate.
    double leastSnrDb;
    bool digital = false;
};

const Carrier CARRIERS[] = {{"B103", 18}, {"V21", 18},  {"B212", 18}, {"V22", 18},       {"V22B", 22},     {"V32", 22},
                            {"V32B", 22}, {"V32T", 22}, {"V34", 22},  {"V90", 48, true}, {"V92", 48, true}};

/// A stalled call carries no more data and does not clear, though its port still answers; a hung one's does not.
enum class Outcome { INTACT, NOT_CONNECTED, DROPPED, WRONG_BYTE, STALLED, HUNG, LEAKED, BUG_CHECK, COUNT };
constexpr const char* OUTCOME_NAMES[] = {"intact",  "no connection", "dropped", "wrong byte",
                                         "stalled", "hung",          "leaked",  "bug check"};

struct Machine {
    int processors = 1;
    std::optional<double> jitterUs;
    /// Every board in turn when empty.
    std::string hardware;
    /// Every modulation, and every model that carries it, in turn when empty.
    std::string carrier, network;
    bool showStatus = false;
};

/// A provider's modem needs the caller's codec to be the trunk's only conversion; an analogue call needs the SNR.
bool Carries(const sim::NetworkModel& model, const Carrier& carrier)
{
    constexpr int ONE_CONVERSION = 1;
    if (carrier.digital)
        return model.network.codecConversions <= ONE_CONVERSION;
    return sim::AnalogueCall(model).snrDb >= carrier.leastSnrDb;
}

/// The network model of the call, or null for a random line.
const sim::NetworkModel* ModelOfCall(const Carrier& carrier, uint32_t seed)
{
    constexpr uint32_t CALLS_PER_MODEL_CALL = 2;
    if (seed % CALLS_PER_MODEL_CALL != 0)
        return nullptr;
    std::vector<const sim::NetworkModel*> fit;
    for (const sim::NetworkModel& model : sim::NetworkModels())
        if (Carries(model, carrier))
            fit.push_back(&model);
    // Each carrier comes round at every std::size(CARRIERS)-th seed, so that count of seeds moves a model on.
    const uint32_t turn = seed / CALLS_PER_MODEL_CALL / uint32_t(std::size(CARRIERS));
    return fit.empty() ? nullptr : fit[turn % fit.size()];
}

sim::RigOptions RandomRig(const Carrier& carrier, uint32_t seed, const Machine& machine)
{
    const sim::NetworkModel* model =
        machine.network.empty() ? ModelOfCall(carrier, seed) : sim::FindNetwork(machine.network);
    constexpr double SHAKEN_US = 25;
    std::mt19937 random(seed);
    const auto between = [&](double least, double most) { return std::uniform_real_distribution(least, most)(random); };
    sim::RigOptions rig;
    const auto& boards = sim::HardwareCatalogue();
    rig.hardware = machine.hardware.empty() ? boards[seed % boards.size()].name : machine.hardware;
    rig.processors = machine.processors;
    const double jitterUs = machine.jitterUs.value_or(machine.processors > 1 ? SHAKEN_US : 0);
    rig.jitter = std::chrono::round<sim::Duration>(std::chrono::duration<double, std::micro>(jitterUs));
    rig.network = model;
    rig.showStatus = machine.showStatus;
    sim::LineSettings& line = rig.line;
    if (model) {
        line = carrier.digital ? sim::LoopToTrunk(*model) : sim::AnalogueCall(*model);
    } else if (carrier.digital) {
        line = sim::PcmLoop();
        line.lossDb = between(3, 9);
    } else {
        line.lossDb = between(6, 24);
        line.delayMs = between(2, 60);
        line.slopeDb = between(0, 6);
        line.shiftHz = random() % 4 ? 0 : between(-5, 5);
        line.farEchoDb = random() % 2 ? std::nullopt : std::optional{2 * line.lossDb + between(10, 20)};
    }
    if (carrier.digital)
        rig.server = {.law = random() % 2 ? sim::Law::MU : sim::Law::A};
    if (!model)
        line.snrDb = between(carrier.leastSnrDb, carrier.leastSnrDb + 20);
    line.nearEchoDb = between(15, 25);
    line.clockOffsetPpm = between(-100, 100);
    line.inverted = random() % 2;
    line.seed = seed;
    return rig;
}

class Call {
public:
    explicit Call(const sim::RigOptions& options) : rig(options), seed(options.line.seed)
    {
        rig.caller.Open();
        if (rig.answerer)
            rig.answerer->Open();
    }

    bool Connect(const std::string& carrier)
    {
        const std::string lapmAndNoFallBack = "\\N4+MS=" + carrier + ",0";
        rig.caller.Command("AT" + lapmAndNoFallBack);
        if (rig.answerer)
            rig.answerer->Command("ATS0=1" + lapmAndNoFallBack);
        rig.caller.Send(std::string("ATS7=90DT") + sim::ANSWERER_NUMBER + "\r");
        const auto connected = [](const std::string& text) {
            return text.find("CONNECT") != std::string::npos && text.ends_with("\r\n");
        };
        const auto both = [&] { return connected(rig.caller.received) && connected(FarReceived()); };
        rig.RunUntil([&] { return both() || rig.caller.Heard("NO "); }, 120);
        return both();
    }

    /// Sends what the line carries in about that time, each way.
    Outcome Transfer(int seconds)
    {
        const std::string up = MixedData(size_t(rig.caller.connection.txBps / 10 * seconds), ++seed);
        const std::string down = MixedData(size_t(rig.caller.connection.rxBps / 10 * seconds), ++seed);
        rig.caller.received.clear();
        FarReceived().clear();
        rig.caller.Send(up);
        rig.answerer ? rig.answerer->Send(down) : rig.ServerPort().Send(down);
        rig.RunUntil([&] { return rig.caller.received.size() >= down.size() && FarReceived().size() >= up.size(); },
                     120 + 10 * seconds);
        bytes += rig.caller.received.size() + FarReceived().size();
        return std::max(Compare(down, rig.caller.received), Compare(up, FarReceived()));
    }

    /// Hangs up and takes the driver out, which may turn up something worse than what has happened so far.
    Outcome End(Outcome soFar)
    {
        rig.RunUntil([] { return false; }, 2);
        rig.caller.Send("+++");
        rig.RunUntil([] { return false; }, 2);
        rig.caller.Send("\rATH\r");
        rig.RunUntil([] { return false; }, 15);
        if (!rig.caller.Command("AT").ends_with("OK\r\n") || rig.caller.modem.jack.OffHook())
            return Outcome::HUNG;
        return rig.ShutDown().empty() ? soFar : Outcome::LEAKED;
    }

    sim::Rig rig;
    size_t bytes = 0;

private:
    static Outcome Compare(const std::string& sent, const std::string& received)
    {
        if (received == sent)
            return Outcome::INTACT;
        // After it the port is in command mode: what comes then is the echo of what the DTE went on sending.
        const size_t end = received.find("\r\nNO CARRIER\r\n");
        if (!sent.starts_with(received.substr(0, end)))
            return Outcome::WRONG_BYTE;
        return end == std::string::npos ? Outcome::STALLED : Outcome::DROPPED;
    }

    std::string& FarReceived() { return rig.answerer ? rig.answerer->received : rig.ServerPort().received; }

    uint32_t seed;
};

/// The call's outcome, and the rule that it broke if the machine stopped.
std::pair<Outcome, std::string> CallInItsOwnProcess(const Carrier& carrier, const sim::RigOptions& options)
{
    int errors[2];
    if (pipe(errors) != 0)
        throw std::runtime_error("no pipe");
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        dup2(errors[1], STDERR_FILENO);
        close(errors[0]);
        // At the soft limit the call is told; at the hard one, later, it would be killed as if it had stopped.
        const rlimit limit{CALL_PROCESSOR_SECONDS, CALL_PROCESSOR_SECONDS + CALL_PROCESSOR_SECONDS / 2};
        setrlimit(RLIMIT_CPU, &limit);
        Call call(options);
        const Outcome outcome = call.End(call.Connect(carrier.name) ? call.Transfer(5) : Outcome::NOT_CONNECTED);
        std::fflush(stdout);
        std::_Exit(int(outcome));
    }
    close(errors[1]);
    std::string messages;
    char buffer[512];
    for (ssize_t length; (length = read(errors[0], buffer, sizeof buffer)) > 0;)
        messages.append(buffer, size_t(length));
    close(errors[0]);
    int status = 0;
    waitpid(child, &status, 0);
    const bool ended = WIFEXITED(status) && WEXITSTATUS(status) < int(Outcome::BUG_CHECK);
    if (ended)
        return {Outcome(WEXITSTATUS(status)), ""};
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGXCPU)
        return {Outcome::HUNG,
                "still running after " + std::to_string(CALL_PROCESSOR_SECONDS) + " s of processor time"};
    constexpr std::string_view BUG_CHECK = "BUG CHECK: ";
    const size_t rule = messages.find(BUG_CHECK);
    const size_t start = rule == std::string::npos ? 0 : rule + BUG_CHECK.size();
    return {Outcome::BUG_CHECK, messages.substr(start, messages.find('\n', start) - start)};
}

bool ManyCalls(uint32_t count, uint32_t firstSeed, const Machine& machine)
{
    using Tally = std::array<int, size_t(Outcome::COUNT)>;
    std::map<std::string, Tally> carriers, boards, networks;
    Tally all{};
    sim::Duration jitter{};
    for (uint32_t seed = firstSeed; seed < firstSeed + count; ++seed) {
        const Carrier& carrier = machine.carrier.empty()
                                     ? CARRIERS[seed % std::size(CARRIERS)]
                                     : *std::ranges::find(CARRIERS, machine.carrier, &Carrier::name);
        const sim::RigOptions options = RandomRig(carrier, seed, machine);
        jitter = options.jitter;
        const auto [outcome, rule] = CallInItsOwnProcess(carrier, options);
        ++carriers[carrier.name][size_t(outcome)];
        ++boards[options.hardware][size_t(outcome)];
        const std::string network = options.network ? options.network->name : RANDOM_LINE;
        ++networks[network][size_t(outcome)];
        ++all[size_t(outcome)];
        if (outcome != Outcome::INTACT) {
            const sim::LineSettings& line = options.line;
            std::printf("seed %u, %s on %s over %s: %s (SNR %.1f, loss %.1f, slope %.1f, echoes %.1f and %.1f dB; "
                        "%.1f ms, %.1f Hz, %.0f ppm)%s%s\n",
                        seed, carrier.name.c_str(), options.hardware.c_str(), network.c_str(),
                        OUTCOME_NAMES[size_t(outcome)], line.snrDb, line.lossDb, line.slopeDb, *line.nearEchoDb,
                        line.farEchoDb.value_or(INFINITY), line.delayMs, line.shiftHz, line.clockOffsetPpm,
                        rule.empty() ? "" : ": ", rule.c_str());
            std::fflush(stdout);
        }
    }

    std::printf("%u calls on %d processor%s with %.0f us of jitter, on %zu board%s\n", count, machine.processors,
                machine.processors == 1 ? "" : "s", std::chrono::duration<double, std::micro>(jitter).count(),
                boards.size(), boards.size() == 1 ? "" : "s");
    const auto table = [](const char* heading, const std::map<std::string, Tally>& rows) {
        std::printf("\n%-16s", heading);
        for (const char* name : OUTCOME_NAMES)
            std::printf("%14s", name);
        for (const auto& [name, tally] : rows) {
            std::printf("\n%-16s", name.c_str());
            for (const int calls : tally)
                std::printf("%14d", calls);
        }
        std::printf("\n");
    };
    table("modulation", carriers);
    table("board", boards);
    table("line", networks);
    table("", {{"all", all}});
    const auto allOf = [&](Outcome outcome) { return all[size_t(outcome)]; };
    // A bug check may have come before the connection.
    const int connected = int(count) - allOf(Outcome::NOT_CONNECTED) - allOf(Outcome::BUG_CHECK);
    std::printf("\n%d of %u calls connected (%.2f %%), all on lines that carry their modulation\n", connected, count,
                100.0 * connected / count);
    return allOf(Outcome::WRONG_BYTE) + allOf(Outcome::STALLED) + allOf(Outcome::HUNG) + allOf(Outcome::LEAKED) +
                   allOf(Outcome::BUG_CHECK) ==
               0 &&
           allOf(Outcome::INTACT) >= LEAST_CONNECTED * count;
}

bool LongCall(uint32_t seed)
{
    constexpr double SECONDS = 3600, LONGEST_BURST_SECONDS = 0.3;
    // As strong as the received signal.
    constexpr double BURST_RMS = sim::RMS_AT_0_DBM / 18;

    // And a step of 6 dB every 20 minutes, up and down in turn, and a dropout of 20 ms every quarter of an hour.
    constexpr sim::Impairments EVENTS{.gainHits = {6, 1200}, .dropouts = {20, 900}};
    Call call({.line = {.delayMs = 20, .clockOffsetPpm = 100, .farEchoDb = 45, .impairments = EVENTS, .seed = seed}});
    Outcome outcome = call.Connect("V34") ? Outcome::INTACT : Outcome::NOT_CONNECTED;
    std::mt19937 random(seed);
    const double start = call.rig.Now();
    int bursts = 0;
    for (; outcome == Outcome::INTACT && call.rig.Now() < start + SECONDS; ++bursts) {
        std::vector<Sample> burst(1 + random() % size_t(LONGEST_BURST_SECONDS * CODEC_RATE_HZ));
        std::ranges::generate(burst, [&] { return Sample(std::normal_distribution(0.0, BURST_RMS)(random)); });
        (bursts % 2 ? call.rig.caller : *call.rig.answerer).modem.jack.Inject(burst);
        outcome = call.Transfer(30);
    }
    const double seconds = call.rig.Now() - start;
    const sim::Connection last = call.rig.caller.connection;
    outcome = call.End(outcome);
    std::printf(
        "%s: %zu bytes in %.0f s with %d bursts, %d retrains and %d renegotiations, ending at %d and %d bit/s\n",
        OUTCOME_NAMES[size_t(outcome)], call.bytes, seconds, bursts, last.retrains, last.renegotiations, last.rxBps,
        last.txBps);
    return outcome == Outcome::INTACT;
}

} // namespace

int main(int argc, char** argv)
{
    CLI::App app("Long runs through the whole driver.", "bench_soak");
    app.require_subcommand(1);
    uint32_t count = 1000, seed = 1;
    Machine machine;
    CLI::App& calls = *app.add_subcommand("calls", "Calls of every modulation over lines that can carry them");
    calls.add_option("count", count, "How many")->capture_default_str();
    calls.add_option("first-seed", seed, "The first call's seed; each call has the next")->capture_default_str();
    calls.add_option("--processors", machine.processors, "The PC's processors")
        ->type_name("N")
        ->check(CLI::Range(1, sim::MOST_PROCESSORS))
        ->capture_default_str();
    calls
        .add_option("--jitter", machine.jitterUs,
                    "Shakes the order of what runs, as quarn-sim call's does (25 on several processors, else 0)")
        ->type_name("US")
        ->check(CLI::Range(0, 1000));
    std::vector<std::string> names;
    for (const sim::HardwareKind& kind : sim::HardwareCatalogue())
        names.push_back(kind.name);
    calls.add_option("--hardware", machine.hardware, "Only this board, which calls a Corvane (each in turn)")
        ->type_name("NAME")
        ->check(CLI::IsMember(names));
    std::vector<std::string> carrierNames, networkNames;
    for (const Carrier& carrier : CARRIERS)
        carrierNames.push_back(carrier.name);
    for (const sim::NetworkModel& model : sim::NetworkModels())
        networkNames.push_back(model.name);
    calls.add_option("--modulation", machine.carrier, "Only this modulation")
        ->type_name("NAME")
        ->check(CLI::IsMember(carrierNames));
    calls.add_option("--network", machine.network, "Only this network model, whether or not it carries the modulation")
        ->type_name("NAME")
        ->check(CLI::IsMember(networkNames));
    calls.add_flag("--status", machine.showStatus, "Show both modems' status lines, to follow a call that went wrong");
    CLI::App& hour = *app.add_subcommand(
        "hour", "One V.34 call of an hour, with bursts of noise, steps of the gain, dropouts and a clock offset");
    hour.add_option("seed", seed)->capture_default_str();
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        return app.exit(error) == 0 ? 0 : 2;
    }
    return (calls ? ManyCalls(count, seed, machine) : LongCall(seed)) ? 0 : 1;
}
