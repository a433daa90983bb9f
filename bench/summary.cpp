// The whole product in one table. Times are those of one modem's core, from its port to its codec.
//   bench_summary [PART] [ROW...]
// PART is cpu, snr, stack or compressors, and without one the summary measures them all; the ROWs, named as in the
// table ("V.34" or "V.34/33600"), narrow it to those rows. The PART digest prints what PrintDigests says.
#include "bench/compressors.h"
#include "controller/core/entry_points.h"
#include "pumps/manager/manager.h"
#include "tests/support/server_call.h"
#include "tests/support/stack_gauge.h"
#include "tests/support/two_modems.h"
// Last, since the macros of the peer's library take some of our names.
#include "bench/block_times.h"
#include "bench/fax_noise.h"
#include "bench/peer_data_times.h"

#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <set>

namespace {

/// No error in so many bits means a rate under 1e-5, with 95 % confidence.
constexpr size_t CLEAN_BITS = 300'000;
constexpr int BITS_PER_CHARACTER = 10;
/// Each threshold is the median of the thresholds on lines that differ only in the seed of their noise.
constexpr uint32_t SEEDS = 7;
/// Rounds of the CPU measurement; each round times every row once, ours and the peer's in turn.
constexpr int ROUNDS = 7;
/// Processes that search thresholds at once.
constexpr int WORKERS = 3;

/// The seconds that any of the peer's data modems takes to train.
constexpr double PEER_TRAINING_SECONDS = PEER_LEAD_SECONDS;

/// Two of the peer's modems on the line that our own modems have, but leased: the peer neither dials nor answers.
/// Whether both ends receive the other's bits for so long without an error. The noise starts once they have trained,
/// since below 16 dB the peer's V.22 modems do not train at all, though once trained they hold at far less.
bool PeerCarries(auto& caller, auto& answerer, std::optional<double> snrDb, uint32_t seed, double seconds,
                 int callerBps, int answererBps)
{
    LeasedLine line({.seed = seed});
    line.first = std::ref(caller);
    line.second = std::ref(answerer);
    line.clock.Run(PEER_TRAINING_SECONDS);
    if (snrDb) {
        line.firstStation.jack.SetSnr(*snrDb);
        line.secondStation.jack.SetSnr(*snrDb);
    }
    // Some of them take bits to send only once they have trained.
    const size_t callerFirst = caller.sent.size(), answererFirst = answerer.sent.size();
    line.clock.Run(seconds + 1);
    const auto intact = [&](const PeerBits& end, const PeerBits& far, int bps) {
        const size_t first = &far == &caller ? callerFirst : answererFirst;
        return end.Delivered(far, first) >= size_t(seconds * bps) && end.Errors(far, first) == 0;
    };
    return intact(caller, answerer, answererBps) && intact(answerer, caller, callerBps);
}

/// What the peer does in the same time: one of its own modems of the kind where it has one, else the yardstick.
struct PeerWork {
    const char* name = "V.17";
    Times (*times)() = V17Pair;
    /// Whether a pair of the peer's modems carries the bits at the mode's rates; none for the yardstick.
    bool (*carries)(std::optional<double> snrDb, uint32_t seed, double seconds) = nullptr;
};

Times PeerFskTimes(int callerSends, int answererSends)
{
    PeerFskEnd caller(callerSends, answererSends), answerer(answererSends, callerSends);
    return PeerDataCall(caller, answerer);
}

bool PeerFskCarries(int callerSends, int answererSends, int callerBps, int answererBps, std::optional<double> snrDb,
                    uint32_t seed, double seconds)
{
    PeerFsk caller(callerSends, answererSends), answerer(answererSends, callerSends);
    return PeerCarries(caller, answerer, snrDb, seed, seconds, callerBps, answererBps);
}

Times PeerV22bisTimes(int bps)
{
    PeerV22bisEnd caller(true, bps), answerer(false, bps);
    return PeerDataCall(caller, answerer);
}

bool PeerV22bisCarries(int bps, std::optional<double> snrDb, uint32_t seed, double seconds)
{
    PeerV22 caller(Role::CALLING, bps), answerer(Role::ANSWERING, bps);
    caller.logged = answerer.logged = true;
    return PeerCarries(caller, answerer, snrDb, seed, seconds, bps, bps);
}

constexpr PeerWork PEER_BELL103{"Bell 103", [] { return PeerFskTimes(FSK_BELL103CH2, FSK_BELL103CH1); },
                                [](std::optional<double> snrDb, uint32_t seed, double seconds) {
                                    return PeerFskCarries(FSK_BELL103CH2, FSK_BELL103CH1, 300, 300, snrDb, seed,
                                                          seconds);
                                }};
constexpr PeerWork PEER_V21{"V.21", [] { return PeerFskTimes(FSK_V21CH1, FSK_V21CH2); },
                            [](std::optional<double> snrDb, uint32_t seed, double seconds) {
                                return PeerFskCarries(FSK_V21CH1, FSK_V21CH2, 300, 300, snrDb, seed, seconds);
                            }};
constexpr PeerWork PEER_V23{"V.23", [] { return PeerFskTimes(FSK_V23CH2, FSK_V23CH1); },
                            [](std::optional<double> snrDb, uint32_t seed, double seconds) {
                                return PeerFskCarries(FSK_V23CH2, FSK_V23CH1, 75, 1200, snrDb, seed, seconds);
                            }};
constexpr PeerWork PEER_V22{"V.22", [] { return PeerV22bisTimes(1200); },
                            [](std::optional<double> snrDb, uint32_t seed, double seconds) {
                                return PeerV22bisCarries(1200, snrDb, seed, seconds);
                            }};
constexpr PeerWork PEER_V22BIS{"V.22bis", [] { return PeerV22bisTimes(2400); },
                               [](std::optional<double> snrDb, uint32_t seed, double seconds) {
                                   return PeerV22bisCarries(2400, snrDb, seed, seconds);
                               }};

struct DataMode {
    const char* name;
    std::string carrier;
    int bps;
    PeerWork peer = {};
    /// The caller's rate where it differs.
    int backBps = bps;
    bool digital = false;
    const char* more = "";

    std::string Settings() const
    {
        const std::string rate = std::to_string(bps);
        return "AT\\N0+MS=" + carrier + ",0," + (digital ? "300" : rate) + "," + rate + more;
    }

    std::string Rates() const { return std::to_string(bps) + (backBps == bps ? "" : "/" + std::to_string(backBps)); }
};

// The caller is the one timed: a V.23 caller sends at 75 bit/s and hears 1200. Bell 212A is V.22 in data mode.
const DataMode DATA_MODES[] = {
    {"Bell 103", "B103", 300, PEER_BELL103},
    {"V.21", "V21", 300, PEER_V21},
    {"V.23", "V23C", 1200, PEER_V23, 75},
    {"Bell 212A", "B212", 1200, PEER_V22},
    {"V.22", "V22", 1200, PEER_V22},
    {"V.22bis", "V22B", 2400, PEER_V22BIS},
    {"V.32", "V32", 9600},
    {"V.32bis", "V32B", 14400},
    {"V.32terbo", "V32T", 19200},
    {"V.34", "V34", 14400},
    {"V.34", "V34", 28800},
    {"V.34", "V34", 33600},
    {"V.90", "V90", 48000, {}, 48000, true},
    {"V.92", "V92", 48000, {}, 48000, true, ";+PIG=0"},
};

/// Times the handlers of the V.34 or PCM pump alone within a whole call: the station's work less the controller's,
/// the framing's and the link's. Each block the gauge puts itself between the pump manager and whatever phase runs.
class PumpClock {
public:
    void Watch(sim::LineModem& modem)
    {
        modem.onHear = [this, &modem](Samples) {
            const sim::CoreHost::Scope scope(modem);
            PumpHandlers& phase = PumpManager().phase;
            current = this;
            if (phase.receive != Receive)
                receive = std::exchange(phase.receive, Receive);
            if (phase.transmit != Transmit)
                transmit = std::exchange(phase.transmit, Transmit);
            times.push_back(std::exchange(spent, 0));
        };
    }

    /// Those of each block, as Station::blockTimes has them.
    Times Blocks()
    {
        times.push_back(spent);
        return Times(times.begin() + 1, times.end());
    }

private:
    static void Receive(Samples block)
    {
        current->spent += Seconds([&] { current->receive(block); });
    }
    static void Transmit(Samples block)
    {
        current->spent += Seconds([&] { current->transmit(block); });
    }

    static inline PumpClock* current;
    BlockHandler receive = nullptr;
    BlockHandler transmit = nullptr;
    double spent = 0;
    Times times;
};

/// Whether a call at the mode's rate carries the bits, in each direction that has that rate, without an error.
bool Carries(
    const DataMode& mode, std::optional<double> snrDb, uint32_t seed, size_t bits,
    const std::function<void(sim::LineModem&)>& prepare = [](sim::LineModem&) {})
{
    const double seconds = double(bits) / mode.bps;
    const size_t bytes = bits / BITS_PER_CHARACTER;
    const auto backBytes = size_t(seconds * mode.backBps / BITS_PER_CHARACTER);
    if (mode.digital) {
        ServerCallOptions options;
        options.line.snrDb = snrDb.value_or(options.line.snrDb);
        options.line.seed = seed;
        ServerCall call(options);
        prepare(call.caller);
        return call.Connect(mode.Settings()) && call.DownBps() == mode.bps && call.Carries(seconds) &&
               call.DownBps() == mode.bps;
    }
    sim::LineSettings line{.seed = seed};
    line.snrDb = snrDb.value_or(line.snrDb);
    TwoModems modems(line);
    prepare(modems.caller);
    return modems.Connect(mode.Settings(), mode.Settings()) &&
           modems.callerResult.find("CONNECT " + std::to_string(mode.bps)) != std::string::npos &&
           modems.Transfer(backBytes, bytes, seconds + 3);
}

/// To the half decibel, by bisection; infinite if even the best line fails.
double LowestSnr(const std::function<bool(double)>& holds)
{
    double bad = -4, good = 60;
    if (!holds(good))
        return INFINITY;
    while (good - bad > 0.5)
        (holds((good + bad) / 2) ? good : bad) = (good + bad) / 2;
    return good;
}

/// The two thresholds of a row on one line: ours, and the peer's or NaN.
using Thresholds = std::array<double, 2>;

/// Runs the tasks in WORKERS child processes at a time, each of which hands its result back through a pipe.
std::vector<Thresholds> InParallel(const std::vector<std::function<Thresholds()>>& tasks)
{
    std::vector<Thresholds> results(tasks.size(), {NAN, NAN});
    std::map<pid_t, std::pair<size_t, int>> running;
    const auto reap = [&] {
        int status = 0;
        const pid_t pid = wait(&status);
        const auto [index, pipe] = running.at(pid);
        if (read(pipe, results[index].data(), sizeof(Thresholds)) != sizeof(Thresholds))
            results[index] = {NAN, NAN};
        close(pipe);
        running.erase(pid);
    };
    for (size_t i = 0; i < tasks.size(); ++i) {
        if (running.size() == WORKERS)
            reap();
        int ends[2];
        if (pipe(ends) != 0)
            std::exit(2);
        std::fflush(stdout);
        const pid_t pid = fork();
        if (pid == 0) {
            close(ends[0]);
            const Thresholds result = tasks[i]();
            const bool written = write(ends[1], result.data(), sizeof result) == sizeof result;
            _exit(written ? 0 : 1);
        }
        close(ends[1]);
        running[pid] = {i, ends[0]};
    }
    while (!running.empty())
        reap();
    return results;
}

struct Spread {
    double least = NAN, median = NAN, most = NAN;
};

Spread SpreadOf(std::vector<double> values)
{
    std::erase_if(values, [](double value) { return std::isnan(value); });
    if (values.empty())
        return {};
    std::ranges::sort(values);
    const size_t middle = values.size() / 2;
    const double median = values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
    return {values.front(), median, values.back()};
}

/// One of our runs: the station's block times and, where the pump is timed by itself, those of its handlers.
struct Run {
    Times whole;
    Times pump;
};

/// One line of the table, and how to measure each of its columns.
struct Row {
    std::string name;
    std::string rates;
    std::function<Run()> ours;
    const char* peerName;
    /// Empty for the yardstick, which each round times once for all the rows set beside it.
    std::function<Times()> peerTimes;
    /// Our threshold and the peer's on the line of one seed.
    std::function<Thresholds(uint32_t seed)> thresholds;
    /// Whether the pump alone is worth its column.
    bool pumpTimed = false;
    const DataMode* dataMode = nullptr;
    std::optional<FaxMode> faxMode;

    Spread snr, peerSnr;
    std::vector<Run> runs;
    std::vector<double> peerMeans;
};

Row DataRow(const DataMode& mode)
{
    const bool pumpTimed = mode.digital || mode.carrier == "V34";
    const auto ours = [&mode, pumpTimed] {
        Run run;
        PumpClock clock;
        const bool carried = Carries(mode, {}, 1, size_t(DATA_SECONDS + 1) * mode.bps, [&](sim::LineModem& modem) {
            modem.blockTimes = &run.whole;
            if (pumpTimed)
                clock.Watch(modem);
        });
        if (!carried)
            return Run{};
        if (pumpTimed)
            run.pump = clock.Blocks();
        return run;
    };
    const auto thresholds = [&mode](uint32_t seed) {
        const double seconds = double(CLEAN_BITS) / mode.bps;
        return Thresholds{
            LowestSnr([&](double snrDb) { return Carries(mode, snrDb, seed, CLEAN_BITS); }),
            mode.peer.carries ? LowestSnr([&](double snrDb) { return mode.peer.carries(snrDb, seed, seconds); }) : NAN};
    };
    const std::function<Times()> peerTimes = mode.peer.times == V17Pair ? nullptr : mode.peer.times;
    return {mode.name, mode.Rates(), ours, mode.peer.name, peerTimes, thresholds, pumpTimed, &mode};
}

/// Of a sender and a receiver together, with nothing between them. Each block of the signal goes to onSignal.
Times FaxTimes(
    const FaxMode& mode, auto sender, auto receiver,
    const std::function<void(ConstSamples)>& onSignal = [](ConstSamples) {})
{
    sender->StartFax(FaxDirection::TRANSMIT, mode.modulation, mode.bps);
    receiver->StartFax(FaxDirection::RECEIVE, mode.modulation, mode.bps);
    Times times(size_t((DATA_SECONDS + 3) / BLOCK_SECONDS));
    for (double& time : times) {
        std::array<Sample, BLOCK_SAMPLES> silence{}, signal{}, unused{};
        time = Seconds([&] {
            (*sender)(silence, signal);
            (*receiver)(signal, unused);
        });
        onSignal(signal);
    }
    return times;
}

constexpr uint64_t DIGEST_START = 0xCBF2'9CE4'8422'2325;

/// One step of FNV-1a, a 16-bit word at a time.
void AddToDigest(uint64_t& digest, uint16_t word)
{
    digest = (digest ^ word) * 0x100'0000'01B3;
}

/// Of the sender's samples in a page of the mode and of the bits that the receiver made of them. The sender sends
/// the zeros of an end without a log; the receiver keeps one.
uint64_t FaxDigest(const FaxMode& mode)
{
    uint64_t digest = DIGEST_START;
    const auto sender = std::make_unique<PumpEnd>(false);
    const auto receiver = std::make_unique<PumpEnd>();
    FaxTimes(mode, sender.get(), receiver.get(), [&](ConstSamples signal) {
        for (const Sample sample : signal)
            AddToDigest(digest, uint16_t(sample));
    });
    for (const char bit : receiver->received)
        AddToDigest(digest, uint8_t(bit));
    return digest;
}

Row FaxRow(const char* name, const FaxMode& mode)
{
    const auto ours = [mode] {
        return Run{FaxTimes(mode, std::make_unique<PumpEnd>(false), std::make_unique<PumpEnd>(false)), {}};
    };
    const auto peer = [mode] {
        const auto make = [] {
            auto end = std::make_unique<PeerFax>();
            end->logged = false;
            return end;
        };
        return FaxTimes(mode, make(), make());
    };
    // Both receivers hear the same signal, so each search reuses what the other found at the same SNR.
    const auto thresholds = [mode](uint32_t seed) {
        std::map<double, unsigned> held;
        const auto lowestSnr = [&](unsigned receiver) {
            return LowestSnr([&](double snrDb) {
                const auto [found, isNew] = held.try_emplace(snrDb);
                if (isNew)
                    found->second = FaxReceiversThatHold(mode, snrDb, seed);
                return (found->second & receiver) != 0;
            });
        };
        return Thresholds{lowestSnr(1), lowestSnr(2)};
    };
    Row row{name, std::to_string(mode.bps), ours, name, peer, thresholds};
    row.faxMode = mode;
    return row;
}

std::string Threshold(const Spread& spread)
{
    if (std::isnan(spread.median))
        return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%4.1f (%.1f-%.1f)", spread.median, spread.least, spread.most);
    return text;
}

void PrintRow(const Row& row)
{
    std::vector<double> means, ratios, pumpRatios;
    Times least;
    for (size_t round = 0; round < row.runs.size(); ++round) {
        const Run& run = row.runs[round];
        if (run.whole.empty()) {
            means.clear();
            break;
        }
        means.push_back(MeanOfDataMode(run.whole));
        least = least.empty() ? run.whole : least;
        if (least.size() == run.whole.size())
            std::ranges::transform(least, run.whole, least.begin(), [](double a, double b) { return std::min(a, b); });
        if (!std::isnan(row.peerMeans[round])) {
            ratios.push_back(means.back() / row.peerMeans[round]);
            if (!run.pump.empty())
                pumpRatios.push_back(MeanOfDataMode(run.pump) / row.peerMeans[round]);
        }
    }
    const char* peerName = row.peerName;
    char cpu[16] = "-", ratio[48] = "-", pump[24] = "-", top[16] = "-";
    if (!row.runs.empty() && means.empty()) {
        std::snprintf(cpu, sizeof cpu, "failed");
    } else if (!means.empty()) {
        std::snprintf(cpu, sizeof cpu, "%.3f ms", SpreadOf(means).median / BLOCK_SECONDS * 1e3);
        std::snprintf(top, sizeof top, "%.0f us", std::ranges::max(least) * 1e6);
        const Spread spread = SpreadOf(ratios), pumpSpread = SpreadOf(pumpRatios);
        if (!ratios.empty())
            std::snprintf(ratio, sizeof ratio, "%.2f (%.2f-%.2f) x %s", spread.median, spread.least, spread.most,
                          peerName);
        else if (!row.runs.empty())
            std::snprintf(ratio, sizeof ratio, "its call failed");
        if (!pumpRatios.empty())
            std::snprintf(pump, sizeof pump, "%.2f x %s", pumpSpread.median, peerName);
    }
    std::printf("| %-10s | %7s | %10s | %-28s | %11s | %9s | %16s | %16s |\n", row.name.c_str(), row.rates.c_str(), cpu,
                ratio, pump, top, Threshold(row.snr).c_str(), Threshold(row.peerSnr).c_str());
}

void PrintCompressor(const char* name, auto make)
{
    const auto megabytesPerSecond = [](auto work) {
        return double(PROSE.size()) / 1e6 / Least([&] { return Times{Seconds(work)}; })[0];
    };
    const std::string encoded = make()->Compress(PROSE);
    std::printf("| %-14s | %5.3f | %5.1f MB/s | %5.1f MB/s |\n", name, double(PROSE.size()) / double(encoded.size()),
                megabytesPerSecond([&] { make()->Compress(PROSE); }),
                megabytesPerSecond([&] { make()->Expand(encoded); }));
}

void PrintCompressors()
{
    std::puts("| Compressor     | Ratio |   Compress |     Expand |");
    std::puts("|----------------|------:|-----------:|-----------:|");
    PrintCompressor("V.42bis", MakeV42bis);
    PrintCompressor("Peer's V.42bis", MakePeerV42bis);
    PrintCompressor("V.44", MakeV44);
    PrintCompressor("MNP 5", MakeMnp5);
}

/// The deepest stack of any block, in a call of every selected data mode and in two calls with the default settings.
void PrintStack(const std::vector<Row>& rows)
{
    StackGauge gauge;
    for (const Row& row : rows)
        if (row.dataMode && !Carries(*row.dataMode, {}, 1, size_t(DATA_SECONDS + 1) * row.dataMode->bps,
                                     [&](sim::LineModem& modem) { gauge.Watch(modem); }))
            std::printf("%s at %s: the call failed\n", row.name.c_str(), row.rates.c_str());
    TwoModems modems;
    gauge.Watch(modems.caller);
    ServerCall call;
    gauge.Watch(call.caller);
    if (!modems.Connect() || !modems.Transfer(20'000, 20) || !call.Connect() || !call.Transfer(20'000, 20'000, 20))
        std::puts("a call with the default settings failed");
    std::printf("ModemInstance: %zu bytes. Deepest stack in any block: %zu bytes (64-bit code).\n",
                CoreGetInstanceSize(), gauge.deepest);
}

/// FNV-1a, over whatever is fed to it.
struct Digest {
    uint64_t value = DIGEST_START;

    void Add(const void* data, size_t bytes)
    {
        for (const auto byte : std::span{static_cast<const uint8_t*>(data), bytes})
            value = (value ^ byte) * 0x100'0000'01B3;
    }
};

/// What the caller's receiver makes of the line: the errors against its decisions, its error level and decoder
/// metric, the PCM receiver's equalised samples and the octets that it decides. Any change in the receiver's
/// arithmetic shows here, though its data may still come through intact.
Digest heard;

void HearTrace(const TraceRecord& record)
{
    const auto add = [&](size_t elementBytes) {
        heard.Add(&record.code, sizeof record.code);
        heard.Add(record.data, size_t(record.count) * elementBytes);
    };
    switch (record.code) {
    case Trace::ERROR_POINTS: add(2 * sizeof(int16_t)); break; // complex points
    case Trace::ERROR_LEVEL:
    case Trace::DECODER_METRIC:
    case Trace::PCM_EQUALISED: add(sizeof(int32_t)); break;
    case Trace::RX_OCTETS: add(1); break;
    default: break;
    }
}

/// A digest of every sample that the caller sends in a call of each selected data mode and of what its receiver
/// decides, and of each fax mode's sender and receiver, by which a change in how something is computed shows that it
/// changes nothing.
void PrintDigests(const std::vector<Row>& rows)
{
    for (const Row& row : rows) {
        if (row.faxMode)
            std::printf("%-10s %7s %016llx\n", row.name.c_str(), row.rates.c_str(),
                        (unsigned long long)FaxDigest(*row.faxMode));
        if (!row.dataMode)
            continue;
        uint64_t sent = DIGEST_START;
        heard = {};
        const auto watch = [&](sim::LineModem& modem) {
            modem.jack.onPlay = [&](ConstSamples samples) {
                for (const Sample sample : samples)
                    AddToDigest(sent, uint16_t(sample));
            };
            modem.onHear = [&modem](Samples) {
                const sim::CoreHost::Scope scope(modem);
                Core().traceCallback = HearTrace;
            };
        };
        const bool carried = Carries(*row.dataMode, {}, 1, size_t(10 * row.dataMode->bps), watch);
        std::printf("%-10s %7s sent %016llx heard %016llx%s\n", row.name.c_str(), row.rates.c_str(),
                    (unsigned long long)sent, (unsigned long long)heard.value, carried ? "" : " (the call failed)");
    }
}

} // namespace

int main(int argc, char** argv)
{
    const std::set<std::string_view> parts{"cpu", "snr", "stack", "compressors", "digest"};
    std::string_view part;
    std::vector<std::string_view> wanted(argv + 1, argv + argc);
    if (!wanted.empty() && parts.contains(wanted.front())) {
        part = wanted.front();
        wanted.erase(wanted.begin());
    }
    const auto doing = [&](std::string_view name) { return part.empty() || part == name; };

    std::vector<Row> rows;
    for (const DataMode& mode : DATA_MODES)
        rows.push_back(DataRow(mode));
    rows.push_back(FaxRow("V.27ter", {Modulation::V27TER, 4800}));
    rows.push_back(FaxRow("V.29", {Modulation::V29, 9600}));
    rows.push_back(FaxRow("V.17", {Modulation::V17, 14400}));
    std::erase_if(rows, [&](const Row& row) {
        return !wanted.empty() && std::ranges::none_of(wanted, [&](std::string_view name) {
            return name == row.name || name == row.name + "/" + row.rates;
        });
    });

    if (doing("snr")) {
        std::vector<std::function<Thresholds()>> tasks;
        for (const Row& row : rows)
            for (uint32_t seed = 1; seed <= SEEDS; ++seed)
                tasks.emplace_back([&row, seed] { return row.thresholds(seed); });
        const std::vector<Thresholds> found = InParallel(tasks);
        for (size_t i = 0; i < rows.size(); ++i) {
            std::vector<double> ours, peer;
            for (uint32_t seed = 0; seed < SEEDS; ++seed) {
                ours.push_back(found[i * SEEDS + seed][0]);
                peer.push_back(found[i * SEEDS + seed][1]);
            }
            rows[i].snr = SpreadOf(ours);
            rows[i].peerSnr = SpreadOf(peer);
        }
    }

    if (doing("cpu")) {
        // The first round only warms up: the first run of anything pays for the memory that it touches first.
        for (int round = -1; round < ROUNDS; ++round) {
            // The yardstick once a round, for every row that is set beside it.
            const double v17 = MeanOfDataMode(V17Pair());
            for (Row& row : rows) {
                Run run = row.ours();
                const Times peer = row.peerTimes ? row.peerTimes() : Times{};
                if (round < 0)
                    continue;
                row.runs.push_back(std::move(run));
                row.peerMeans.push_back(!row.peerTimes ? v17 : peer.empty() ? NAN : MeanOfDataMode(peer));
            }
        }
    }

    if (doing("cpu") || doing("snr")) {
        std::puts("| Modulation |   bit/s | CPU/second | Of the peer's (min-max)      |  Pump alone | Top block |"
                  "        SNR, 1e-5 |      Peer's SNR |");
        std::puts("|------------|--------:|-----------:|------------------------------|------------:|----------:|"
                  "-----------------:|-----------------:|");
        for (const Row& row : rows)
            PrintRow(row);
        std::puts("");
    }
    if (doing("compressors")) {
        PrintCompressors();
        std::puts("");
    }
    if (doing("stack"))
        PrintStack(rows);
    if (part == "digest")
        PrintDigests(rows);
}
