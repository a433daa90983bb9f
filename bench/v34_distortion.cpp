// Where V.34's errors fall on a line whose noise is the signal's own: two pumps over a network model (or white noise),
// the rate held, and for the caller's receiver the mean error power by the radius of the decided point, beside the
// SNR, the penalty that the error's tail draws, the power reduction that phase 2 asked for and the wrong bytes.
//   bench_v34_distortion [--model NAME | --snr DB] [--rate BPS] [--linear] [--hold] [--seconds S] [--seed N]
// --linear asks for no nonlinear encoding, --hold for neither fallback nor fallforward.
#include "sim/line/networks.h"
#include "tests/support/v34_link.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace {

/// Rings of a quarter of the symbols' rms each, out to twice the rms.
constexpr int RINGS = 8;
constexpr double RING_WIDTH = V34_SYMBOL_RMS / 4.0;

struct Options {
    const sim::NetworkModel* model = nullptr;
    double snrDb = 40;
    int maxBps = 33600;
    bool nonlinear = true;
    bool hold = false;
    double seconds = 20;
    uint32_t seed = 1;
};

bool Parse(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (argument == "--linear") {
            options.nonlinear = false;
        } else if (argument == "--hold") {
            options.hold = true;
        } else if (!value) {
            return false;
        } else if (argument == "--model") {
            options.model = sim::FindNetwork(argv[++i]);
            if (!options.model)
                return false;
        } else if (argument == "--snr") {
            options.snrDb = std::atof(argv[++i]);
        } else if (argument == "--rate") {
            options.maxBps = std::atoi(argv[++i]);
        } else if (argument == "--seconds") {
            options.seconds = std::atof(argv[++i]);
        } else if (argument == "--seed") {
            options.seed = static_cast<uint32_t>(std::atoi(argv[++i]));
        } else {
            return false;
        }
    }
    return true;
}

/// The decided points of a batch are the received ones plus the error; the decoder shows the first, the receiver's
/// trace the second.
class RingErrors {
public:
    void TakeReceived(ConstSamples parts)
    {
        received.clear();
        for (size_t i = 0; i + 1 < parts.size(); i += 2)
            received.push_back({parts[i], parts[i + 1]});
    }

    void TakeErrors(const TraceRecord& record)
    {
        const auto* error = static_cast<const Complex16*>(record.data);
        for (size_t i = 0; i < std::min(received.size(), static_cast<size_t>(record.count)); ++i) {
            const double re = received[i].re + error[i].re, im = received[i].im + error[i].im;
            const int ring = std::min(RINGS - 1, static_cast<int>(std::hypot(re, im) / RING_WIDTH));
            const double power = double(Norm(error[i]));
            symbols[ring] += 1;
            errorPower[ring] += power;
            totalError += power;
            totalSignal += re * re + im * im;
            total += 1;
        }
        received.clear();
    }

    void Print() const
    {
        if (total == 0)
            return;
        const double mean = totalError / total;
        std::printf("SNR over the decided points %.2f dB\n", 10 * std::log10(totalSignal / totalError));
        for (int ring = 0; ring < RINGS; ++ring) {
            if (symbols[ring] > 0)
                std::printf("  radius %.2f to %.2f rms: %5.2f %% of the symbols, error %+6.2f dB against the mean\n",
                            ring / 4.0, (ring + 1) / 4.0, 100 * symbols[ring] / total,
                            10 * std::log10(errorPower[ring] / symbols[ring] / mean));
        }
    }

private:
    std::vector<Complex16> received;
    double symbols[RINGS]{}, errorPower[RINGS]{};
    double totalSignal = 0, totalError = 0, total = 0;
};

} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!Parse(argc, argv, options)) {
        std::fputs("bench_v34_distortion [--model NAME | --snr DB] [--rate BPS] [--linear] [--hold] [--seconds S] "
                   "[--seed N]\n",
                   stderr);
        return 2;
    }
    sim::LineSettings line = options.model ? sim::AnalogueCall(*options.model) : sim::LineSettings{};
    if (!options.model)
        line.snrDb = options.snrDb;
    line.seed = options.seed;
    PumpStartParameters parameters = V34_DEFAULTS;
    parameters.rateMask = RateRange(2400, static_cast<uint32_t>(options.maxBps));
    if (!options.nonlinear)
        parameters.modeOptions &= ~ModeOption::V34_NONLINEAR;
    if (options.hold)
        parameters.modeOptions &= ~(ModeOption::AUTO_RETRAIN | ModeOption::AUTO_RENEGOTIATE);

    V34Link link(line, parameters);
    RingErrors rings;
    bool inData = false;
    link.caller.onCapture = [&](ConstSamples parts) {
        if (inData)
            rings.TakeReceived(parts);
    };
    link.caller.onTrace = [&](const TraceRecord& record) {
        if (inData && record.code == Trace::ERROR_POINTS)
            rings.TakeErrors(record);
    };
    if (!link.Connect()) {
        std::puts("no connection");
        return 1;
    }
    inData = true;
    for (V34Station* station : {&link.caller, &link.answerer})
        station->heard.good = station->heard.bad = 0;
    link.clock.Run(options.seconds);

    std::printf("%s: ", options.model ? options.model->name : "white noise");
    for (V34Station* station : {&link.caller, &link.answerer}) {
        const V34DataPumpState& pump = station->Pump();
        std::printf("%s %d bit/s, SNR %.2f dB, tail %.2f dB, L1/L2 %.2f dB, asked %d dB less, %lld of %lld bytes "
                    "wrong%s",
                    station == &link.caller ? "caller" : "answerer", station->RxBps(), station->SnrDb(),
                    V34RxTailPenalty(pump.rx) / 16.0, station->Measured(Measurement::L1_L2_NOISE_RATIO),
                    pump.trainingRecord->powerReduction, static_cast<long long>(station->heard.bad),
                    static_cast<long long>(station->heard.bad + station->heard.good),
                    station == &link.caller ? "; " : "\n");
    }
    rings.Print();
    return 0;
}
