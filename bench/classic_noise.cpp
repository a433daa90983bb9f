// How the classic pumps stand up to noise.
//   bench_classic_noise fax   the least SNR for one error in 100000 bits, ours beside the independent library's
//   bench_classic_noise v32   a minute of data at each rate, 3 dB above the SNR that grants it, on several lines
#include "bench/fax_noise.h"

#include <cstdio>

namespace {

void SweepFax()
{
    std::printf("%-12s  ours  peer (dB in 0-4000 Hz)\n", "");
    for (const FaxMode& mode : FAX_MODES) {
        double least[] = {NAN, NAN};
        unsigned going = 3;
        for (double snrDb = mode.peerSnrDb + 2; going; snrDb -= 0.5) {
            going &= FaxReceiversThatHold(mode, snrDb);
            for (const int end : {0, 1})
                least[end] = going >> end & 1 ? snrDb : least[end];
        }
        std::printf("%-12s  %4.1f  %4.1f\n", mode.Name().c_str(), least[0], least[1]);
    }
}

void SweepV32()
{
    constexpr double BAND_DB = 2.2;
    constexpr std::pair<int, double> GRANTED[] = {{4800, 12.0},  {7200, 14.9},  {9600, 17.9}, {12000, 20.9},
                                                  {14400, 24.0}, {16800, 27.3}, {19200, 30.3}};
    const sim::LineSettings lines[] = {
        {},
        {.lossDb = 25, .delayMs = 0, .clockOffsetPpm = 100, .farEchoDb = 45},
        {.lossDb = 25, .delayMs = 25, .clockOffsetPpm = -100, .shiftHz = 7, .farEchoDb = 45},
        {.lossDb = 25, .delayMs = 300, .clockOffsetPpm = 100, .shiftHz = -7, .farEchoDb = 45}};
    std::printf(" rate  loss  round trip  slicer SNR | reported by caller, answerer | their bit errors\n");
    for (const auto& [bps, grantedDb] : GRANTED) {
        for (sim::LineSettings line : lines) {
            line.snrDb = grantedDb + 3 - BAND_DB;
            PumpPair pair(Modulation::V32, UsualParameters(RateBit(bps)), line);
            std::printf("%5d  %4.0f  %10.0f  %10.1f | ", bps, line.lossDb, 2 * line.delayMs, grantedDb + 3);
            const bool connected = pair.Connect();
            if (connected)
                pair.clock.Run(60);
            std::printf("%18.1f  %8.1f | ", pair.caller.Measured(Measurement::SNR),
                        pair.answerer.Measured(Measurement::SNR));
            if (connected)
                std::printf("%zu, %zu\n", pair.caller.Errors(pair.answerer, V32_OPENING_BITS),
                            pair.answerer.Errors(pair.caller, V32_OPENING_BITS));
            else
                std::printf("no connection\n");
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    const std::string_view only = argc > 1 ? argv[1] : "";
    if (only != "v32")
        SweepFax();
    if (only != "fax")
        SweepV32();
}
