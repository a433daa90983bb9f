// Every network model for every modulation: how often a call connects, the rates it reaches, the throughput of a
// mixed file under error control and compression, the retrains and renegotiations on the way, the bytes that arrive
// wrong, and the SNR at the receiver's equaliser. The fax pumps are receivers of one transmitter, ours beside the
// independent library's, with the noise that each can take on top of the model's. It ends with the throughput that
// each modulation reaches on 50, 80 and 95 % of the models, as V.56ter summarises it.
//   bench_networks [--seeds N] [--models NAME,...] [MODULATION...]
// where a modulation is one of V.21 V.22bis V.32bis V.34 V.27ter V.29 V.17 V.90 V.92, "V.22bis peer" for the V.22bis
// pumps beside the library's, or "pads" for the PCM modems over the long loops with 0, 3 and 6 dB pads and robbed bits.
#include "sim/line/networks.h"
#include "tests/support/server_call.h"
#include "tests/support/two_modems.h"
// Last, since the macros of the peer's library take some of our names.
#include "bench/fax_noise.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <sstream>

namespace {

/// A transfer is given up when nothing has arrived for this long.
constexpr double STALL_SECONDS = 30;
constexpr double Q4 = 16;
constexpr int BITS_PER_BYTE = 8;
/// A fax receiver, or a pair of V.22bis pumps, holds if it makes at most one error in so many bits.
constexpr int PEER_BITS = 100'000;
/// The most noise on top of a model's that the comparison with the peer tries.
constexpr double MOST_MARGIN_DB = 40;

struct DataModulation {
    const char* name;
    /// Both modems', or the caller's for the server.
    const char* settings;
    /// Of the mixed file, sent each way at once: some 15 seconds at the top rate, uncompressed.
    size_t fileBytes;
    bool server = false;
};

const DataModulation DATA_MODULATIONS[] = {
    {"V.21", "AT+MS=V21", 600},    {"V.22bis", "AT+MS=V22B", 4'000},     {"V.32bis", "AT+MS=V32B", 24'000},
    {"V.34", "AT+MS=V34", 60'000}, {"V.90", "AT+MS=V90", 100'000, true}, {"V.92", "AT+MS=V92", 100'000, true},
};

struct FaxModulation {
    const char* name;
    FaxMode mode;
};

const FaxModulation FAX_MODULATIONS[] = {
    {"V.27ter", {Modulation::V27TER, 4800, 16}},
    {"V.29", {Modulation::V29, 9600, 21}},
    {"V.17", {Modulation::V17, 14400, 24}},
};

/// What one call made of a model.
struct Outcome {
    bool connected = false;
    int rxBps = 0, txBps = 0;
    std::string protocol;
    /// Of the file towards the caller; 0 if it did not all come.
    double kbps = 0;
    int retrains = 0, renegotiations = 0;
    size_t wrongBytes = 0;
    /// Whether the call ended before the file had come.
    bool dropped = false;
    double snrDb = NAN;
    /// The caller's receive symbol rate, 0 where none was reported.
    int baud = 0;
};

int Baud(const sim::CoreHost& modem)
{
    const StatusRecord* report = modem.Last(Status::RX_SYMBOL_RATE);
    const auto index = report ? size_t(report->Get(1)) : SYMBOL_RATES_HZ.size();
    return index < SYMBOL_RATES_HZ.size() ? SYMBOL_RATES_HZ[index] : 0;
}

int Bps(const sim::CoreHost& modem, Status code)
{
    const StatusRecord* report = modem.Last(code);
    return report ? int(CtlRateBitToBps(report->Get<RateMask>(1))) : 0;
}

/// Bytes that differ from what was sent, and those beyond it.
size_t WrongBytes(const std::string& sent, const std::string& received)
{
    size_t wrong = received.size() > sent.size() ? received.size() - sent.size() : 0;
    for (size_t i = 0; i < std::min(sent.size(), received.size()); ++i)
        wrong += sent[i] != received[i];
    return wrong;
}

std::string Protocol(const std::string& connectResult)
{
    std::istringstream words(connectResult.substr(connectResult.find("CONNECT")));
    std::string connect, rate, protocol;
    return words >> connect >> rate >> protocol ? protocol : "-";
}

/// What came before the modem hung up, without the result that said so. What it echoed after is no data.
std::string DataBeforeDrop(const std::string& received)
{
    constexpr std::string_view NO_CARRIER = "\r\nNO CARRIER\r\n";
    return received.ends_with(NO_CARRIER) ? received.substr(0, received.size() - NO_CARRIER.size()) : received;
}

/// Sends the file each way at once and notes what came of it. `near` is the caller, whose side is reported; the
/// stations are theirs, and the first hangs up the call at the end of the file.
void TransferFile(sim::Clock& clock, sim::CoreHost& near, sim::CoreHost& far, const sim::Station& nearLine,
                  const sim::Station& farLine, size_t bytes, Outcome& outcome)
{
    const std::string file = MixedData(bytes, 1);
    near.Take();
    far.Take();
    const double start = clock.Now();
    far.Send(file);
    near.Send(file);
    double arrived = NAN;
    const auto both = [&] {
        if (std::isnan(arrived) && near.received.size() >= file.size())
            arrived = clock.Now();
        outcome.dropped = !nearLine.jack.OffHook() || !farLine.jack.OffHook();
        return outcome.dropped || (near.received.size() >= file.size() && far.received.size() >= file.size());
    };
    for (size_t before = 0; !clock.RunUntil(both, STALL_SECONDS);) {
        const size_t now = near.received.size() + far.received.size();
        if (now == before)
            break;
        before = now;
    }
    const std::string nearData = DataBeforeDrop(near.received), farData = DataBeforeDrop(far.received);
    outcome.dropped |= nearData.size() < file.size() || farData.size() < file.size();
    outcome.wrongBytes = WrongBytes(file, nearData) + WrongBytes(file, farData);
    if (!std::isnan(arrived) && nearData == file)
        outcome.kbps = double(file.size()) * BITS_PER_BYTE / (arrived - start) / 1000;
    outcome.rxBps = Bps(near, Status::RX_RATE);
    outcome.txBps = Bps(near, Status::TX_RATE);
    outcome.baud = Baud(near);
    outcome.retrains = near.Seen(Status::RETRAIN) + near.Seen(Status::REMOTE_RETRAIN);
    outcome.renegotiations = near.Seen(Status::RENEGOTIATION) + near.Seen(Status::REMOTE_RENEGOTIATION);
    if (const StatusRecord* snr = near.Last(Status::MEASUREMENT, Measurement::SNR))
        outcome.snrDb = snr->Get(2) / Q4;
}

Outcome AnalogueData(const sim::NetworkModel& model, const DataModulation& modulation, uint32_t seed)
{
    sim::LineSettings line = AnalogueCall(model);
    line.seed = seed;
    TwoModems modems(line);
    Outcome outcome;
    if (!modems.Connect(modulation.settings, modulation.settings))
        return outcome;
    outcome.connected = true;
    outcome.protocol = Protocol(modems.callerResult);
    TransferFile(modems.clock, modems.caller, modems.answerer, modems.caller, modems.answerer, modulation.fileBytes,
                 outcome);
    return outcome;
}

Outcome ServerData(const sim::LineSettings& loop, const sim::TrunkSettings& trunk, const DataModulation& modulation,
                   uint32_t seed)
{
    ServerCallOptions options{.line = loop, .trunk = trunk};
    options.line.seed = seed;
    ServerCall call(options);
    Outcome outcome;
    if (!call.Connect(modulation.settings))
        return outcome;
    outcome.connected = true;
    outcome.protocol = Protocol(call.result);
    TransferFile(call.clock, call.caller, call.server, call.caller, call.trunk, modulation.fileBytes, outcome);
    return outcome;
}

double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::ranges::sort(values);
    return values[values.size() / 2];
}

/// What the caller of a V.34 call measured at its equaliser, and the rates it received at.
struct WhitePoint {
    double snrDb;
    int bps;
    int baud;
};
using WhiteSweep = std::vector<WhitePoint>;

/// The rate that V.34 reaches on a line with nothing but white noise, by the SNR at its equaliser: for each line SNR
/// from 14 to 40 dB, what the caller measured and received at. With `baud`, both modems have that symbol rate alone.
WhiteSweep V34InWhiteNoise(int baud = 0)
{
    constexpr int LEAST_DB = 14, MOST_DB = 40;
    // S60 holds the symbol rates from bit 2 on, 2400 baud first; its two low bits are not the pump's.
    constexpr uint32_t OTHER_BITS = 3, FIRST_BIT = 2;
    std::string settings = "AT+MS=V34";
    if (const auto found = std::ranges::find(SYMBOL_RATES_HZ, baud); found != SYMBOL_RATES_HZ.end())
        settings =
            "ATS60=" + std::to_string(OTHER_BITS | 1u << (FIRST_BIT + (found - SYMBOL_RATES_HZ.begin()))) + "+MS=V34";
    WhiteSweep reached;
    for (int snrDb = LEAST_DB; snrDb <= MOST_DB; ++snrDb) {
        TwoModems modems({.snrDb = double(snrDb)});
        const StatusRecord* snr = nullptr;
        if (modems.Connect(settings, settings) && (snr = modems.caller.Last(Status::MEASUREMENT, Measurement::SNR)))
            reached.push_back({snr->Get(2) / Q4, Bps(modems.caller, Status::RX_RATE), Baud(modems.caller)});
    }
    return reached;
}

void PrintSweep(const char* title, const WhiteSweep& sweep)
{
    std::printf("\n%s\n\n", title);
    for (const WhitePoint& point : sweep)
        std::printf("%5.1f dB %6d bit/s %5d baud\n", point.snrDb, point.bps, point.baud);
}

/// The SNR at the equaliser, and the rate that it grants, belong to a symbol rate: a call is held against white noise
/// at its own, and beside that at the one that white noise chooses itself.
class WhiteNoise {
public:
    WhiteNoise() : free(V34InWhiteNoise()) {}

    const WhiteSweep& Free() const { return free; }
    const WhiteSweep& At(int baud)
    {
        if (std::ranges::find(SYMBOL_RATES_HZ, baud) == SYMBOL_RATES_HZ.end())
            return free;
        auto found = byBaud.find(baud);
        if (found == byBaud.end())
            found = byBaud.emplace(baud, V34InWhiteNoise(baud)).first;
        return found->second;
    }
    const std::map<int, WhiteSweep>& Measured() const { return byBaud; }

private:
    WhiteSweep free;
    std::map<int, WhiteSweep> byBaud;
};

/// The best rate that white noise grants at or below that SNR.
int WhiteNoiseRate(const WhiteSweep& reached, double snrDb)
{
    int best = 0;
    for (const WhitePoint& point : reached)
        if (point.snrDb <= snrDb)
            best = std::max(best, point.bps);
    return best;
}

/// One row of a modulation's table, from all its seeds. Answers the median throughput, 0 where most calls fail.
double PrintCell(const char* model, const std::vector<Outcome>& outcomes, WhiteNoise* white = nullptr)
{
    std::vector<double> rx, tx, kbps, snr, baud;
    int connected = 0, retrains = 0, renegotiations = 0, drops = 0;
    size_t wrong = 0;
    std::map<std::string, int> protocols;
    for (const Outcome& outcome : outcomes) {
        kbps.push_back(outcome.kbps);
        if (!outcome.connected)
            continue;
        ++connected;
        rx.push_back(outcome.rxBps);
        tx.push_back(outcome.txBps);
        baud.push_back(outcome.baud);
        if (!std::isnan(outcome.snrDb))
            snr.push_back(outcome.snrDb);
        retrains += outcome.retrains;
        renegotiations += outcome.renegotiations;
        wrong += outcome.wrongBytes;
        drops += outcome.dropped;
        ++protocols[outcome.protocol];
    }
    const auto most = std::ranges::max_element(protocols, {}, [](const auto& entry) { return entry.second; });
    const double throughput = Median(kbps);
    char rates[32] = "-", snrDb[16] = "-";
    if (connected)
        std::snprintf(rates, sizeof rates, "%.0f/%.0f", Median(rx), Median(tx));
    if (!snr.empty())
        std::snprintf(snrDb, sizeof snrDb, "%.1f", Median(snr));
    char whiteBps[40] = "";
    if (white && !snr.empty()) {
        const double snrAt = Median(snr), symbolRate = Median(baud);
        std::snprintf(whiteBps, sizeof whiteBps, " %5d | %4.0f | %5d |",
                      WhiteNoiseRate(white->At(int(symbolRate)), snrAt), symbolRate,
                      WhiteNoiseRate(white->Free(), snrAt));
    }
    std::printf("| %-20s | %3d/%-3zu | %11s | %-8s | %6.1f | %8d | %6d | %5d | %5zu | %6s |%s\n", model, connected,
                outcomes.size(), rates, most == protocols.end() ? "-" : most->first.c_str(), throughput, retrains,
                renegotiations, drops, wrong, snrDb, whiteBps);
    std::fflush(stdout);
    return throughput;
}

/// With `white`, three last columns: the rate that white noise grants at the SNR measured and the symbol rate reached,
/// that symbol rate, and the rate that white noise grants at that SNR where it chooses the symbol rate itself.
void PrintDataHeader(const char* name, bool white = false)
{
    std::printf("\n%s\n\n", name);
    std::printf(
        "| Model                | Connect | Rates rx/tx | Protocol | kbit/s | Retrains | Reneg. | Drops | Wrong | "
        "SNR dB |%s\n",
        white ? " White | Baud | Any baud |" : "");
    std::printf(
        "|----------------------|--------:|------------:|----------|-------:|---------:|-------:|------:|------:|"
        "-------:|%s\n",
        white ? "------:|-----:|---------:|" : "");
}

/// The throughput reached on at least this share of the models.
double Coverage(std::vector<double> throughputs, double share)
{
    std::ranges::sort(throughputs, std::greater{});
    const auto index = size_t(std::ceil(share * double(throughputs.size()))) - 1;
    return throughputs[std::min(index, throughputs.size() - 1)];
}

struct Options {
    int seeds = 3;
    std::vector<const sim::NetworkModel*> models;
    std::vector<std::string> modulations;

    bool Wants(std::string_view name) const
    {
        return modulations.empty() || std::ranges::find(modulations, name) != modulations.end();
    }
};

/// Bit 0: our two V.22bis pumps carried the bits both ways with at most one error in 100000; bit 1: the library's
/// two did, on the same line.
unsigned V22bisPairsThatHold(const sim::LineSettings& line, int bits)
{
    constexpr int BPS = 2400;
    constexpr double TRAINING_SECONDS = 8;
    const double seconds = TRAINING_SECONDS + double(bits) / BPS;
    const auto good = [&](const BitLog& end, const BitLog& far) {
        const size_t first = far.sent.size() - size_t(bits);
        return end.Delivered(far, first) >= size_t(bits) * 99 / 100 && end.Errors(far, first) <= size_t(bits) / 100000;
    };
    PumpPair ours(Modulation::V22, UsualParameters(RateRange(BPS, BPS)), line);
    ours.clock.Run(seconds);
    LeasedLine leased(line);
    PeerV22 caller(Role::CALLING, BPS), answerer(Role::ANSWERING, BPS);
    leased.first = std::ref(caller);
    leased.second = std::ref(answerer);
    leased.clock.Run(seconds);
    return unsigned(good(ours.caller, ours.answerer) && good(ours.answerer, ours.caller)) |
           unsigned(good(caller, answerer) && good(answerer, caller)) << 1;
}

/// The extra noise, to the quarter decibel, on top of the model's that each of ours and the library's takes and still
/// holds; NAN where it does not hold on the model itself.
std::array<double, 2> Margins(const sim::NetworkModel& model, const std::function<unsigned(sim::LineSettings)>& held)
{
    const sim::LineSettings base = AnalogueCall(model);
    std::map<double, unsigned> tried;
    const auto holds = [&](double extraDb) {
        const auto [found, isNew] = tried.try_emplace(extraDb);
        if (isNew) {
            sim::LineSettings line = base;
            line.snrDb -= extraDb;
            found->second = held(line);
        }
        return found->second;
    };
    std::array<double, 2> margins{NAN, NAN};
    for (int end : {0, 1}) {
        if (!(holds(0) >> end & 1))
            continue;
        double good = 0, bad = MOST_MARGIN_DB;
        while (bad - good > 0.25)
            (holds((good + bad) / 2) >> end & 1 ? good : bad) = (good + bad) / 2;
        margins[size_t(end)] = good;
    }
    return margins;
}

void PrintPeerHeader(const char* title)
{
    std::printf("\n%s\n\n", title);
    std::puts("| Model                | Ours | Peer's | Our margin | Peer's margin | Ours less peer's |");
    std::puts("|----------------------|-----:|-------:|-----------:|--------------:|-----------------:|");
}

/// Counts how often each holds on the model over the seeds, and prints that beside the margins.
void PrintPeerRow(const sim::NetworkModel& model, int seeds, const std::function<unsigned(sim::LineSettings)>& held,
                  std::vector<double>& coverage, double kbps)
{
    int ours = 0, peers = 0;
    for (int seed = 1; seed <= seeds; ++seed) {
        sim::LineSettings line = AnalogueCall(model);
        line.seed = uint32_t(seed);
        const unsigned both = held(line);
        ours += both & 1;
        peers += both >> 1 & 1;
    }
    const auto [ourMargin, peerMargin] = Margins(model, held);
    std::printf("| %-20s | %d/%d  | %d/%d    | %7.2f dB | %10.2f dB | %13.2f dB |\n", model.name, ours, seeds, peers,
                seeds, ourMargin, peerMargin, ourMargin - peerMargin);
    std::fflush(stdout);
    coverage.push_back(2 * ours >= seeds ? kbps : 0);
}

void RunPeerComparisons(const Options& options, std::map<std::string, std::vector<double>>& coverage)
{
    char title[160];
    if (options.Wants("V.22bis peer")) {
        std::snprintf(title, sizeof title,
                      "V.22bis pumps at 2400 bit/s, our pair beside the library's: one error in %d bits at most each "
                      "way, and the noise on top that each pair takes",
                      PEER_BITS);
        PrintPeerHeader(title);
        for (const sim::NetworkModel* model : options.models)
            PrintPeerRow(
                *model, options.seeds,
                [](const sim::LineSettings& line) { return V22bisPairsThatHold(line, PEER_BITS); },
                coverage["V.22bis peer"], 2.4);
    }
    for (const FaxModulation& fax : FAX_MODULATIONS) {
        if (!options.Wants(fax.name))
            continue;
        std::snprintf(title, sizeof title,
                      "%s at %d bit/s: one error in %d bits at most, and the noise on top that each receiver takes",
                      fax.name, fax.mode.bps, PEER_BITS);
        PrintPeerHeader(title);
        for (const sim::NetworkModel* model : options.models)
            PrintPeerRow(
                *model, options.seeds,
                [&](const sim::LineSettings& line) { return FaxReceiversThatHold(fax.mode, line, PEER_BITS); },
                coverage[fax.name], fax.mode.bps / 1000.0);
    }
}

void RunData(const Options& options, std::map<std::string, std::vector<double>>& coverage)
{
    std::optional<WhiteNoise> white;
    if (options.Wants("V.34"))
        PrintSweep("V.34 in white noise: the SNR at the caller's equaliser and the rate it received at",
                   white.emplace().Free());
    for (const DataModulation& modulation : DATA_MODULATIONS) {
        if (!options.Wants(modulation.name))
            continue;
        const bool v34 = std::string_view(modulation.name) == "V.34";
        PrintDataHeader(modulation.name, v34);
        for (const sim::NetworkModel* model : options.models) {
            std::vector<Outcome> outcomes;
            for (int seed = 1; seed <= options.seeds; ++seed)
                outcomes.push_back(modulation.server ? ServerData(LoopToTrunk(*model), {}, modulation, uint32_t(seed))
                                                     : AnalogueData(*model, modulation, uint32_t(seed)));
            coverage[modulation.name].push_back(PrintCell(model->name, outcomes, v34 ? &*white : nullptr));
        }
    }
    if (white)
        for (const auto& [baud, sweep] : white->Measured()) {
            char title[96];
            std::snprintf(title, sizeof title, "V.34 in white noise with %d baud alone", baud);
            PrintSweep(title, sweep);
        }
}

/// The PCM modems over the long loops, with each pad and with robbed bits.
void RunPads(const Options& options)
{
    for (const DataModulation& modulation : DATA_MODULATIONS) {
        if (!modulation.server)
            continue;
        for (const double padDb : {0, 3, 6})
            for (const unsigned robbedBits : {0u, 1u, 3u}) {
                char title[96];
                std::snprintf(title, sizeof title, "%s, %.0f dB pad, %d robbed bits in six", modulation.name, padDb,
                              std::popcount(robbedBits));
                PrintDataHeader(title);
                for (const sim::NetworkModel* model : options.models) {
                    if (!std::strstr(model->name, "long"))
                        continue;
                    std::vector<Outcome> outcomes;
                    for (int seed = 1; seed <= options.seeds; ++seed)
                        outcomes.push_back(ServerData(LoopToTrunk(*model), {.padDb = padDb, .robbedBits = robbedBits},
                                                      modulation, uint32_t(seed)));
                    PrintCell(model->name, outcomes);
                }
            }
    }
}

Options Parse(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--seeds" && i + 1 < argc) {
            options.seeds = std::max(1, std::atoi(argv[++i]));
        } else if (argument == "--models" && i + 1 < argc) {
            std::istringstream names(argv[++i]);
            for (std::string name; std::getline(names, name, ',');)
                if (const sim::NetworkModel* model = sim::FindNetwork(name))
                    options.models.push_back(model);
                else
                    std::fprintf(stderr, "no network model %s\n", name.c_str()), std::exit(2);
        } else {
            options.modulations.emplace_back(argument);
        }
    }
    if (options.models.empty())
        for (const sim::NetworkModel& model : sim::NetworkModels())
            options.models.push_back(&model);
    return options;
}

} // namespace

int main(int argc, char** argv)
{
    const Options options = Parse(argc, argv);
    std::printf("%zu network models, %d seeds in each cell\n", options.models.size(), options.seeds);
    std::map<std::string, std::vector<double>> coverage;
    RunData(options, coverage);
    RunPeerComparisons(options, coverage);
    if (options.Wants("pads"))
        RunPads(options);

    std::puts("\nThroughput in kbit/s that each modulation reaches on so many of the models (for fax, its rate where "
              "our receiver holds)\n");
    std::puts("| Modulation |   50 % |   80 % |   95 % |");
    std::puts("|------------|-------:|-------:|-------:|");
    std::vector<const char*> names;
    for (const DataModulation& modulation : DATA_MODULATIONS)
        names.push_back(modulation.name);
    names.push_back("V.22bis peer");
    for (const FaxModulation& fax : FAX_MODULATIONS)
        names.push_back(fax.name);
    for (const char* name : names)
        if (const auto found = coverage.find(name); found != coverage.end())
            std::printf("| %-10s | %6.1f | %6.1f | %6.1f |\n", name, Coverage(found->second, 0.5),
                        Coverage(found->second, 0.8), Coverage(found->second, 0.95));
}
