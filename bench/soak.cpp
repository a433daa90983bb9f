// Long runs through the whole driver, always under error control.
//
//   bench_soak calls [COUNT [FIRST_SEED]]   calls of every modulation, on any hardware, over lines that can carry them
//   bench_soak hour [SEED]                  one V.34 call of an hour, with bursts of noise and a clock offset
//
// Exits with 1 after a wrong byte, a leak or a modem that no longer answers, or if under 99 % of the calls connect.
#include "sim/app/rig.h"
#include "tests/support/sample_data.h"

#include <cstdio>
#include <map>

namespace {

constexpr double LEAST_CONNECTED = 0.99;

struct Carrier {
    std::string name;
    /// Ample for the slowest rate.
    double leastSnrDb;
    bool digital = false;
};

const Carrier CARRIERS[] = {{"B103", 18}, {"V21", 18},  {"B212", 18}, {"V22", 18},       {"V22B", 22},     {"V32", 22},
                            {"V32B", 22}, {"V32T", 22}, {"V34", 22},  {"V90", 48, true}, {"V92", 48, true}};

enum class Outcome { INTACT, NOT_CONNECTED, DROPPED, WRONG_BYTE, HUNG, LEAKED, COUNT };
constexpr const char* OUTCOME_NAMES[] = {"intact", "no connection", "dropped", "wrong byte", "hung", "leaked"};

sim::RigOptions RandomRig(const Carrier& carrier, uint32_t seed)
{
    std::mt19937 random(seed);
    const auto between = [&](double least, double most) { return std::uniform_real_distribution(least, most)(random); };
    sim::RigOptions rig;
    rig.hardware = sim::HardwareCatalogue()[random() % sim::HardwareCatalogue().size()].name;
    sim::LineSettings& line = rig.line;
    if (carrier.digital) {
        line = sim::PcmLoop();
        line.lossDb = between(3, 9);
        rig.server = {.law = random() % 2 ? sim::Law::MU : sim::Law::A};
    } else {
        line.lossDb = between(6, 24);
        line.delayMs = between(2, 60);
        line.slopeDb = between(0, 6);
        line.shiftHz = random() % 4 ? 0 : between(-5, 5);
        line.farEchoDb = random() % 2 ? std::nullopt : std::optional{2 * line.lossDb + between(10, 20)};
    }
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
        const size_t end = received.rfind("\r\nNO CARRIER\r\n");
        if (!sent.starts_with(received.substr(0, end)))
            return Outcome::WRONG_BYTE;
        return end == std::string::npos ? Outcome::HUNG : Outcome::DROPPED;
    }

    std::string& FarReceived() { return rig.answerer ? rig.answerer->received : rig.ServerPort().received; }

    uint32_t seed;
};

bool ManyCalls(uint32_t count, uint32_t firstSeed)
{
    using Tally = std::array<int, size_t(Outcome::COUNT)>;
    std::map<std::string, Tally> tallies;
    for (uint32_t seed = firstSeed; seed < firstSeed + count; ++seed) {
        const Carrier& carrier = CARRIERS[seed % std::size(CARRIERS)];
        const sim::RigOptions options = RandomRig(carrier, seed);
        Call call(options);
        const Outcome outcome = call.End(call.Connect(carrier.name) ? call.Transfer(5) : Outcome::NOT_CONNECTED);
        for (const std::string& row : {carrier.name, std::string("all")})
            ++tallies[row][size_t(outcome)];
        if (outcome != Outcome::INTACT) {
            const sim::LineSettings& line = options.line;
            std::printf("seed %u, %s on %s: %s (SNR %.1f, loss %.1f, slope %.1f, echoes %.1f and %.1f dB; %.1f ms, "
                        "%.1f Hz, %.0f ppm)\n",
                        seed, carrier.name.c_str(), options.hardware.c_str(), OUTCOME_NAMES[size_t(outcome)],
                        line.snrDb, line.lossDb, line.slopeDb, *line.nearEchoDb, line.farEchoDb.value_or(INFINITY),
                        line.delayMs, line.shiftHz, line.clockOffsetPpm);
            std::fflush(stdout);
        }
    }

    std::printf("%-6s", "");
    for (const char* name : OUTCOME_NAMES)
        std::printf("%15s", name);
    for (const auto& [name, tally] : tallies) {
        std::printf("\n%-6s", name.c_str());
        for (const int calls : tally)
            std::printf("%15d", calls);
    }
    std::printf("\n");
    const auto all = [&](Outcome outcome) { return tallies["all"][size_t(outcome)]; };
    return all(Outcome::WRONG_BYTE) + all(Outcome::HUNG) + all(Outcome::LEAKED) == 0 &&
           all(Outcome::INTACT) >= LEAST_CONNECTED * count;
}

bool LongCall(uint32_t seed)
{
    constexpr double SECONDS = 3600, LONGEST_BURST_SECONDS = 0.3;
    // As strong as the received signal.
    constexpr double BURST_RMS = sim::RMS_AT_0_DBM / 18;

    Call call({.line = {.delayMs = 20, .clockOffsetPpm = 80, .farEchoDb = 45, .seed = seed}});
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
    std::printf("%s: %zu bytes in %.0f s with %d bursts, ending at %d and %d bit/s\n", OUTCOME_NAMES[size_t(outcome)],
                call.bytes, seconds, bursts, last.rxBps, last.txBps);
    return outcome == Outcome::INTACT;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string_view command = argc > 1 ? argv[1] : "";
    const auto number = [&](int place, uint32_t otherwise) {
        return argc > place ? uint32_t(std::atoi(argv[place])) : otherwise;
    };
    if (command == "calls")
        return ManyCalls(number(2, 1000), number(3, 1)) ? 0 : 1;
    if (command == "hour")
        return LongCall(number(2, 1)) ? 0 : 1;
    std::fputs("usage: bench_soak calls [COUNT [FIRST_SEED]] | hour [SEED]\n", stderr);
    return 2;
}
