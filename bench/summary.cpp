// The whole product in one table. Times are those of one modem's core, from its port to its codec.
#include "bench/compressors.h"
#include "controller/core/entry_points.h"
#include "tests/support/server_call.h"
#include "tests/support/two_modems.h"
// Last, since the macros of the peer's library take some of our names.
#include "bench/block_times.h"
#include "bench/fax_noise.h"
#include "bench/peer_data_times.h"

#include <map>

namespace {

/// No error in so many bits means a rate under 1e-5, with 95 % confidence.
constexpr size_t CLEAN_BITS = 300'000;
constexpr int BITS_PER_CHARACTER = 10;

/// What the peer does in the same time: one of its own modems of the kind where it has one, else the yardstick.
struct PeerWork {
    const char* name = "V.17";
    Times (*times)() = V17Pair;
};

Times PeerFsk(int callerSends, int answererSends)
{
    PeerFskEnd caller(callerSends, answererSends), answerer(answererSends, callerSends);
    return PeerDataCall(caller, answerer);
}

Times PeerV22bis(int bps)
{
    PeerV22bisEnd caller(true, bps), answerer(false, bps);
    return PeerDataCall(caller, answerer);
}

constexpr PeerWork PEER_BELL103{"Bell 103", [] { return PeerFsk(FSK_BELL103CH2, FSK_BELL103CH1); }};
constexpr PeerWork PEER_V21{"V.21", [] { return PeerFsk(FSK_V21CH1, FSK_V21CH2); }};
constexpr PeerWork PEER_V23{"V.23", [] { return PeerFsk(FSK_V23CH2, FSK_V23CH1); }};
constexpr PeerWork PEER_V22{"V.22", [] { return PeerV22bis(1200); }};
constexpr PeerWork PEER_V22BIS{"V.22bis", [] { return PeerV22bis(2400); }};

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

/// Finds how far below its own frame a station's work reaches into the stack.
class StackGauge {
public:
    void Watch(sim::Station& station)
    {
        station.onHear = [this](Samples) { Sweep(false); };
        station.jack.onPlay = [this](ConstSamples) { Sweep(true); };
    }

    size_t deepest = 0;

private:
    /// Paints the stack, or looks how much of the paint is gone.
    [[gnu::noinline]] void Sweep(bool measure)
    {
        constexpr uint64_t PAINT = 0x5AA5'5AA5'5AA5'5AA5;
        constexpr size_t WORDS = 4096, OWN_FRAME_WORDS = 32;
        if (!measure) {
            top = static_cast<volatile uint64_t*>(__builtin_frame_address(0));
            std::fill(top - WORDS, top - OWN_FRAME_WORDS, PAINT);
        } else if (top) {
            const auto touched = std::find_if(top - WORDS, top, [](uint64_t word) { return word != PAINT; });
            deepest = std::max(deepest, size_t(top - touched) * sizeof(uint64_t));
        }
    }

    volatile uint64_t* top = nullptr;
};

/// Whether a call at the mode's rate carries the bits, in each direction that has that rate, without an error.
bool Carries(
    const DataMode& mode, std::optional<double> snrDb, size_t bits,
    const std::function<void(sim::Station&)>& prepare = [](sim::Station&) {})
{
    const double seconds = double(bits) / mode.bps;
    const size_t bytes = bits / BITS_PER_CHARACTER;
    const auto backBytes = size_t(seconds * mode.backBps / BITS_PER_CHARACTER);
    if (mode.digital) {
        ServerCallOptions options;
        options.line.snrDb = snrDb.value_or(options.line.snrDb);
        ServerCall call(options);
        prepare(call.caller);
        return call.Connect(mode.Settings()) && call.DownBps() == mode.bps && call.Carries(seconds) &&
               call.DownBps() == mode.bps;
    }
    TwoModems modems({.snrDb = snrDb.value_or(sim::LineSettings{}.snrDb)});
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

/// `peer` is empty if the peer's own call failed; a peer's SNR is shown where one was measured.
void PrintRow(const char* name, const std::string& rates, const Times& times, const Times& peer, const char* peerName,
              double snrDb, std::optional<double> peerSnrDb = {})
{
    const double mean = MeanOfDataMode(times);
    char ratio[32] = "its call failed", peerSnr[16] = "-";
    if (!peer.empty())
        std::snprintf(ratio, sizeof ratio, "%4.2f x %s", mean / MeanOfDataMode(peer), peerName);
    if (peerSnrDb)
        std::snprintf(peerSnr, sizeof peerSnr, "%4.1f dB", *peerSnrDb);
    std::printf("| %-10s | %7s | %7.2f ms | %-15s | %6.0f us | %7.1f dB | %10s |\n", name, rates.c_str(),
                mean / BLOCK_SECONDS * 1e3, ratio, std::ranges::max(times) * 1e6, snrDb, peerSnr);
    std::fflush(stdout);
}

void PrintDataModes(StackGauge& gauge)
{
    const Times v17 = Least(V17Pair);
    for (const DataMode& mode : DATA_MODES) {
        const auto bits = size_t(DATA_SECONDS + 1) * mode.bps;
        if (!Carries(mode, {}, bits, [&](sim::Station& station) { gauge.Watch(station); })) {
            std::printf("| %-10s | %7s | the call failed |\n", mode.name, mode.Rates().c_str());
            continue;
        }
        const Times times = Least([&] {
            Times run;
            Carries(mode, {}, bits, [&](sim::Station& station) { station.blockTimes = &run; });
            return run;
        });
        PrintRow(mode.name, mode.Rates(), times, mode.peer.times == V17Pair ? v17 : Least(mode.peer.times),
                 mode.peer.name, LowestSnr([&](double snrDb) { return Carries(mode, snrDb, CLEAN_BITS); }));
    }
}

/// Of a sender and a receiver together, with nothing between them.
Times FaxTimes(const FaxMode& mode, auto sender, auto receiver)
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
    }
    return times;
}

void PrintFaxMode(const char* name, const FaxMode& mode)
{
    const auto ours = [] { return std::make_unique<PumpEnd>(false); };
    const auto peer = [] {
        auto end = std::make_unique<PeerFax>();
        end->logged = false;
        return end;
    };
    // Both receivers hear the same signal, so each search reuses what the other found at the same SNR.
    std::map<double, unsigned> held;
    const auto lowestSnr = [&](unsigned receiver) {
        return LowestSnr([&](double snrDb) {
            const auto [found, isNew] = held.try_emplace(snrDb);
            if (isNew)
                found->second = FaxReceiversThatHold(mode, snrDb);
            return (found->second & receiver) != 0;
        });
    };
    const double ourSnrDb = lowestSnr(1);
    PrintRow(name, std::to_string(mode.bps), Least([&] { return FaxTimes(mode, ours(), ours()); }),
             Least([&] { return FaxTimes(mode, peer(), peer()); }), name, ourSnrDb, lowestSnr(2));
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

} // namespace

/// With the argument "compressors", only their table.
int main(int argc, char** argv)
{
    if (argc > 1 && std::string_view(argv[1]) == "compressors")
        return PrintCompressors(), 0;

    StackGauge gauge;
    std::puts("| Modulation |   bit/s | CPU/second | Of the peer's   | Top block |  SNR, 1e-5 | Peer's SNR |");
    std::puts("|------------|--------:|-----------:|-----------------|----------:|-----------:|-----------:|");
    PrintDataModes(gauge);
    PrintFaxMode("V.27ter", {Modulation::V27TER, 4800});
    PrintFaxMode("V.29", {Modulation::V29, 9600});
    PrintFaxMode("V.17", {Modulation::V17, 14400});
    std::puts("");
    PrintCompressors();

    TwoModems modems;
    gauge.Watch(modems.caller);
    ServerCall call;
    gauge.Watch(call.caller);
    if (!modems.Connect() || !modems.Transfer(20'000, 20) || !call.Connect() || !call.Transfer(20'000, 20'000, 20))
        return std::puts("a call with the default settings failed"), 1;
    std::printf("\nModemInstance: %zu bytes. Deepest stack in any block: %zu bytes (64-bit code).\n",
                CoreGetInstanceSize(), gauge.deepest);
}
