// How often V.34 errs in data mode, and at what SNR: two pumps over a network model, the model's phase hits and
// dropouts left out and its gain steps replaced by one step and its return, over several seeds. Each direction's
// wrong bytes are counted as error events (wrong bytes with less than EVENT_GAP between them), apart before the
// change, in the stretch of data mode that meets it and in the stretches after a renegotiation, beside the SNR that
// the receiver measured meanwhile and how often its error strays beyond 4, 9 and 16 times its mean power, which
// complex Gaussian noise does in e^-k of the symbols. Events that more seeds than one meet at one instant are
// printed: the data, through a codec, place those.
//   bench_v34_bursts [--model NAME] [--step DB] [--quieter DB] [--at S] [--white DB] [--rate BPS] [--seeds N]
//                    [--seconds S]
// --white lowers the white noise by DB from the start. --quieter lowers it by DB at the step's time instead, which
// raises the signal and the codec's noise over it as a step of the gain does, but leaves the decisions where they
// were; --step 0 leaves the gain alone.
#include "sim/line/networks.h"
#include "tests/support/v34_link.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <utility>
#include <vector>

namespace {

/// Data mode is counted from this long after each start, once the receiver has settled.
constexpr double SETTLING_SECONDS = 0.3;
constexpr double EVENT_GAP_SECONDS = 0.05;
/// The simulation runs in steps of a block.
constexpr double STEP_SECONDS = 0.006;
/// Two seeds' events this close are at one instant, as near as the two calls' trainings and steps allow.
constexpr double SAME_INSTANT_SECONDS = 0.012;
constexpr std::array<double, 3> TAIL_MULTIPLES = {4, 9, 16};

struct Options {
    const sim::NetworkModel* model = sim::FindNetwork("hits");
    double stepDb = 6;
    double quieterDb = 0;
    double stepSeconds = 16;
    double whiteDb = 0;
    int maxBps = 33600;
    int seeds = 12;
    /// Up to just before the gain steps back.
    double seconds = 31.5;
};

bool Parse(int argc, char** argv, Options& options)
{
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string_view argument = argv[i];
        const char* value = argv[i + 1];
        if (argument == "--model") {
            options.model = sim::FindNetwork(value);
            if (!options.model)
                return false;
        } else if (argument == "--step") {
            options.stepDb = std::atof(value);
        } else if (argument == "--quieter") {
            options.quieterDb = std::atof(value);
        } else if (argument == "--at") {
            options.stepSeconds = std::atof(value);
        } else if (argument == "--white") {
            options.whiteDb = std::atof(value);
        } else if (argument == "--rate") {
            options.maxBps = std::atoi(value);
        } else if (argument == "--seeds") {
            options.seeds = std::atoi(value);
        } else if (argument == "--seconds") {
            options.seconds = std::atof(value);
        } else {
            return false;
        }
    }
    return argc % 2 == 1;
}

/// What the settled stretches of data mode of one kind showed, over every seed and both directions.
struct Tally {
    double seconds = 0;
    double snrSeconds = 0; ///< the SNR in dB, integrated over the time
    int64_t bytes = 0;
    int64_t wrongBytes = 0;
    int events = 0;
    double symbols = 0;
    std::array<double, TAIL_MULTIPLES.size()> beyond{};

    void Print(const char* name) const
    {
        if (seconds == 0)
            return;
        std::printf("%-16s %7.1f s, SNR %.2f dB, %3d events, %.4f a second, %.2e of the bytes wrong, error beyond",
                    name, seconds, snrSeconds / seconds, events, events / seconds,
                    double(wrongBytes) / double(std::max<int64_t>(bytes, 1)));
        for (size_t k = 0; k < TAIL_MULTIPLES.size(); ++k)
            std::printf(" %gx: %.1e (%.1e)", TAIL_MULTIPLES[k], beyond[k] / std::max(symbols, 1.0),
                        std::exp(-TAIL_MULTIPLES[k]));
        std::puts("");
    }
};

enum Phase { BEFORE, STEPPED, AFTER, PHASES };

struct Event {
    int direction; ///< 0 for what the caller heard
    double seconds;
    int seed;
};

/// One direction of one call: what its receiver heard, and where it stands.
struct Direction {
    V34Station* station;
    Phase phase = BEFORE;
    bool settled = false;
    double dataSince = 0;
    double lastWrong = -1;
    int64_t good = 0, wrong = 0;
    uint32_t errorLevel = 0;

    void Watch(std::array<Tally, PHASES>& tallies)
    {
        station->onTrace = [this, &tallies](const TraceRecord& record) {
            if (record.code == Trace::ERROR_LEVEL)
                errorLevel = *static_cast<const uint32_t*>(record.data);
            if (record.code != Trace::ERROR_POINTS || !settled || errorLevel < 16)
                return;
            // The trace of the error comes before the batch's own level, as the receiver's tail counts it.
            Tally& tally = tallies[phase];
            const double mean = errorLevel / 16;
            const auto* error = static_cast<const Complex16*>(record.data);
            for (int i = 0; i < record.count; ++i) {
                const Complex16 e = error[i];
                tally.symbols += 1;
                for (size_t k = 0; k < TAIL_MULTIPLES.size(); ++k)
                    tally.beyond[k] += double(Norm(e)) > TAIL_MULTIPLES[k] * mean;
            }
        };
    }
};

} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!Parse(argc, argv, options)) {
        std::fputs("bench_v34_bursts [--model NAME] [--step DB] [--quieter DB] [--at S] [--white DB] [--rate BPS] "
                   "[--seeds N] [--seconds S]\n",
                   stderr);
        return 2;
    }
    PumpStartParameters parameters = V34_DEFAULTS;
    parameters.rateMask = RateRange(2400, static_cast<uint32_t>(options.maxBps));

    const bool changes = options.stepDb != 0 || options.quieterDb != 0;
    std::array<Tally, PHASES> tallies;
    std::vector<Event> events;
    for (int seed = 1; seed <= options.seeds; ++seed) {
        sim::LineSettings line = sim::AnalogueCall(*options.model);
        line.impairments.phaseHits = line.impairments.dropouts = {};
        line.impairments.gainHits = {options.stepDb, options.stepSeconds};
        line.snrDb += options.whiteDb;
        line.seed = static_cast<uint32_t>(seed);
        V34Link link(line, parameters);
        std::array<Direction, 2> directions{{{&link.caller}, {&link.answerer}}};
        for (Direction& direction : directions)
            direction.Watch(tallies);
        if (!link.Connect()) {
            std::printf("seed %d: no connection\n", seed);
            continue;
        }
        for (Direction& direction : directions)
            direction.dataSince = link.clock.Now();
        bool quietened = false;
        while (link.clock.Now() < options.seconds) {
            link.clock.Run(STEP_SECONDS);
            const double now = link.clock.Now();
            const bool changed = changes && now >= options.stepSeconds;
            if (changed && options.quieterDb != 0 && !std::exchange(quietened, true))
                for (Direction& direction : directions)
                    direction.station->jack.SetSnr(line.snrDb + options.quieterDb);
            for (size_t which = 0; which < directions.size(); ++which) {
                Direction& direction = directions[which];
                V34Station& station = *direction.station;
                const bool inData = station.InDataMode();
                if (!inData) {
                    direction.dataSince = now;
                    if (changed)
                        direction.phase = AFTER;
                } else if (changed && direction.phase == BEFORE) {
                    direction.phase = STEPPED;
                }
                const int64_t good = station.heard.good - direction.good;
                const int64_t wrong = station.heard.bad - direction.wrong;
                direction.good = station.heard.good;
                direction.wrong = station.heard.bad;
                direction.settled = inData && now - direction.dataSince >= SETTLING_SECONDS;
                if (!direction.settled)
                    continue;
                Tally& tally = tallies[direction.phase];
                tally.seconds += STEP_SECONDS;
                tally.snrSeconds += station.SnrDb() * STEP_SECONDS;
                tally.bytes += good + wrong;
                tally.wrongBytes += wrong;
                if (wrong > 0 && now - direction.lastWrong > EVENT_GAP_SECONDS) {
                    ++tally.events;
                    events.push_back({int(which), now, seed});
                }
                if (wrong > 0)
                    direction.lastWrong = now;
            }
        }
    }

    std::printf("%s, gain %+.1f dB and white noise %.1f dB lower at %.1f s, white noise %.1f dB lower from the start, "
                "at most %d bit/s, seeds 1 to %d, to %.1f s\n",
                options.model->name, options.stepDb, options.quieterDb, options.stepSeconds, options.whiteDb,
                options.maxBps, options.seeds, options.seconds);
    tallies[BEFORE].Print(changes ? "before the change" : "the whole call");
    tallies[STEPPED].Print("meeting it");
    tallies[AFTER].Print("renegotiated");
    std::ranges::sort(events, {}, [](const Event& e) { return std::pair(e.direction, e.seconds); });
    for (auto first = events.begin(); first != events.end();) {
        const auto next = std::find_if(first, events.end(), [&](const Event& e) {
            return e.direction != first->direction || e.seconds > first->seconds + SAME_INSTANT_SECONDS;
        });
        if (next - first > 1) {
            std::vector<int> seeds;
            for (auto e = first; e != next; ++e)
                seeds.push_back(e->seed);
            std::ranges::sort(seeds);
            std::printf("%s at %.3f s: seeds", first->direction == 0 ? "caller" : "answerer", first->seconds);
            for (const int seed : seeds)
                std::printf(" %d", seed);
            std::puts("");
        }
        first = next;
    }
    return 0;
}
