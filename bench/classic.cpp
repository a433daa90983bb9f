// The cost of V.22bis, V.32bis and the fax pumps beside the independent library's, as time per second of signal.
// Ours are whole cores, so their figures include what no_pump costs, and a fax receiver's its V.21 watch.
#include "tests/interop/peer_pumps.h"

#include <benchmark/benchmark.h>

namespace {

constexpr int TRAINING_SECONDS = 13, TIMED_SECONDS = 12;

struct Ours : PumpEnd {
    Ours() : PumpEnd(false) {}
};

template <typename Peer>
struct Unlogged : Peer {
    template <typename... Arguments>
    explicit Unlogged(Arguments... arguments) : Peer(arguments...)
    {
        this->logged = false;
    }
};

/// Records what an end hears in a call, and times a like end on that recording once it has trained.
template <typename MakeEnd, typename MakeFar>
void Time(benchmark::State& state, MakeEnd makeEnd, MakeFar makeFar)
{
    std::vector<std::array<Sample, BLOCK_SAMPLES>> heard;
    LeasedLine line;
    const auto end = makeEnd();
    const auto far = makeFar();
    line.first = [&](Samples rx, Samples tx) {
        std::ranges::copy(rx, heard.emplace_back().begin());
        (*end)(rx, tx);
    };
    line.second = std::ref(*far);
    line.clock.Run(TRAINING_SECONDS);
    const size_t trained = heard.size();
    line.clock.Run(TIMED_SECONDS);

    for (auto _ : state) {
        state.PauseTiming();
        const auto timed = makeEnd();
        for (size_t i = 0; i < heard.size(); ++i) {
            if (i == trained)
                state.ResumeTiming();
            std::array<Sample, BLOCK_SAMPLES> rx = heard[i], tx;
            (*timed)(rx, tx);
        }
    }
    state.counters["per_second"] =
        benchmark::Counter(TIMED_SECONDS, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

auto OurData(Role role, ModulationMask modulation)
{
    return [=] {
        auto end = std::make_unique<Ours>();
        end->StartData(role, modulation, UsualParameters(RateRange(1200, 14400)));
        return end;
    };
}

auto PeerData(Role role)
{
    return [=] { return std::make_unique<Unlogged<PeerV22>>(role, 2400); };
}

template <typename End>
auto Fax(FaxDirection direction, FaxMode mode)
{
    return [=] {
        auto end = std::make_unique<End>();
        end->StartFax(direction, mode.modulation, mode.bps);
        return end;
    };
}

template <typename MakeEnd, typename MakeFar>
void Add(const std::string& name, MakeEnd makeEnd, MakeFar makeFar)
{
    benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& state) { Time(state, makeEnd, makeFar); })
        ->Iterations(10)
        ->Unit(benchmark::kMillisecond);
}

} // namespace

int main(int argc, char** argv)
{
    using enum Role;
    using enum FaxDirection;
    using Peer = Unlogged<PeerFax>;
    Add(
        "no_pump/ours", [] { return std::make_unique<Ours>(); }, PeerData(ANSWERING));
    Add("V22bis/ours", OurData(CALLING, Modulation::V22), PeerData(ANSWERING));
    Add("V22bis/peer", PeerData(CALLING), PeerData(ANSWERING));
    Add("V32bis/ours", OurData(CALLING, Modulation::V32), OurData(ANSWERING, Modulation::V32));
    // About what the V.21 watch adds to each fax receiver of ours.
    Add("V21/receive/ours", Fax<Ours>(RECEIVE, {Modulation::V21, 300, 0}), Fax<Peer>(TRANSMIT, FAX_MODES[0]));
    for (const FaxMode& mode : FAX_MODES) {
        Add(mode.Name() + "/send/ours", Fax<Ours>(TRANSMIT, mode), Fax<Peer>(RECEIVE, mode));
        Add(mode.Name() + "/send/peer", Fax<Peer>(TRANSMIT, mode), Fax<Peer>(RECEIVE, mode));
        Add(mode.Name() + "/receive/ours", Fax<Ours>(RECEIVE, mode), Fax<Peer>(TRANSMIT, mode));
        Add(mode.Name() + "/receive/peer", Fax<Peer>(RECEIVE, mode), Fax<Peer>(TRANSMIT, mode));
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
}
