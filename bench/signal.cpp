// The cost of the signal kernels, and of one block of each signalling service.
#include "signal/dsp/adaptive.h"
#include "signal/dsp/fft.h"
#include "signal/dsp/filters.h"
#include "signal/framework/start_parameters.h"
#include "signal/tones/call_waiting.h"
#include "tests/support/tones.h"

#include <benchmark/benchmark.h>

namespace {

const std::vector<Sample> SIGNAL = Tones({{697, -20}, {1336, -20}}, 0.6);
const ConstPoints POINTS{reinterpret_cast<const Complex16*>(SIGNAL.data()), SIGNAL.size() / 2};

std::array<Sample, BLOCK_SAMPLES> block;
std::array<Complex16, MAX_FFT_POINTS> points;

void Kernel(benchmark::State& state, void (*run)())
{
    for (auto _ : state)
        run();
}

BENCHMARK_CAPTURE(Kernel, fir_48x128, [] { DspFirFilter(SIGNAL, ConstSamples{SIGNAL}.first(128), 15, block); });
BENCHMARK_CAPTURE(Kernel, complex_fir_48x64, [] {
    DspComplexFirDecimate(POINTS, ConstSamples{SIGNAL}.first(64), 1, 1, 14, Points{points}.first(48));
});
BENCHMARK_CAPTURE(Kernel, equaliser_16x64,
                  [] { DspComplexFirDecimateComplexTaps(POINTS, POINTS.first(64), 2, 14, Points{points}.first(16)); });
BENCHMARK_CAPTURE(Kernel, equaliser_update_16x64,
                  [] { DspComplexCorrelateAdd(POINTS, POINTS.first(16), 2, 20, Points{points}.first(64)); });
BENCHMARK_CAPTURE(Kernel, real_fft_256, [] { DspRealFft(ConstSamples{SIGNAL}.first(256), points); });

/// A block lasts 6 ms.
void Service(benchmark::State& state, CoreMessage start)
{
    sim::CoreHost host({.controller = false});
    for (auto _ : state) {
        host.statuses.clear();
        host.Post(start);
        Play(host, SIGNAL);
    }
    state.counters["block"] =
        benchmark::Counter(double(SIGNAL.size() / BLOCK_SAMPLES),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

CoreMessage Call(ModulationMask mask, uint32_t modeOptions = 0)
{
    return StartMessage(Message::START_DATA_CALL, Role::CALLING, mask,
                        {.rateMask = RateRange(75, 33600), .modeOptions = modeOptions});
}

/// The call-waiting detector, armed in a data call, over a block of the signal.
void CallWaitingDetector(benchmark::State& state)
{
    sim::CoreHost host({.controller = false});
    CoreMessage start = Call(Modulation::V34);
    host.Post(start);
    host.Post(Message::WATCH_CALL_WAITING, 1);
    const sim::CoreHost::Scope scope(host);
    size_t at = 0;
    for (auto _ : state) {
        ToneDetectCallWaiting(ConstSamples{SIGNAL}.subspan(at, BLOCK_SAMPLES), Modulation::V34);
        at = (at + BLOCK_SAMPLES) % (SIGNAL.size() / BLOCK_SAMPLES * BLOCK_SAMPLES);
    }
}

BENCHMARK(CallWaitingDetector);
BENCHMARK_CAPTURE(Service, none, {Message::STOP_SERVICES});
BENCHMARK_CAPTURE(Service, call_progress, {Message::START_CALL_PROGRESS});
BENCHMARK_CAPTURE(Service, v21, Call(Modulation::V21));
BENCHMARK_CAPTURE(Service, v23, Call(Modulation::V23));
BENCHMARK_CAPTURE(Service, v8_with_automode, Call(Modulation::V8 | Modulation::V34, ModeOption::AUTOMODE));

} // namespace

BENCHMARK_MAIN();
