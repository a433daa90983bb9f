// How the classic pumps stand up to noise.
//   bench_classic_noise fax   the least SNR for one error in 100000 bits, ours beside the independent library's
//   bench_classic_noise v32   a minute of data at each rate, 3 dB above the SNR that grants it, on several lines
//   bench_classic_noise v22   the bit errors of our V.22 pumps and the peer's about their thresholds, each pair trained
//                             on a clean line before the noise comes on, as the peer's thresholds are measured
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

/// Both ends' errors in 250 s of data once the noise has come on.
size_t ErrorsOnceTrained(LeasedLine& pair, const BitLog& caller, const BitLog& answerer, double snrDb)
{
    constexpr double SECONDS = 250;
    pair.firstStation.jack.SetSnr(snrDb);
    pair.secondStation.jack.SetSnr(snrDb);
    const size_t callerFirst = caller.sent.size(), answererFirst = answerer.sent.size();
    pair.clock.Run(SECONDS);
    return answerer.Errors(caller, callerFirst) + caller.Errors(answerer, answererFirst);
}

/// The peer's V.22 modems have trained well within this.
constexpr double PEER_V22_TRAINING_SECONDS = 8;

void SweepV22()
{
    constexpr uint32_t SEEDS = 7;
    std::printf(" SNR | errors in 2 x 300000 bits on the line of each seed, ours | the peer's\n");
    for (const double snrDb : {5.0, 5.5, 6.0, 6.5}) {
        std::printf("%4.1f |", snrDb);
        std::string peers;
        for (uint32_t seed = 1; seed <= SEEDS; ++seed) {
            PumpPair ours(Modulation::V22, UsualParameters(RateBit(1200)), {.seed = seed});
            if (ours.Connect()) {
                ours.clock.Run(1);
                std::printf(" %3zu", ErrorsOnceTrained(ours, ours.caller, ours.answerer, snrDb));
            } else {
                std::printf("   -");
            }
            PeerV22 caller(Role::CALLING, 1200), answerer(Role::ANSWERING, 1200);
            LeasedLine peer({.seed = seed});
            peer.first = std::ref(caller);
            peer.second = std::ref(answerer);
            peer.clock.Run(PEER_V22_TRAINING_SECONDS);
            char errors[8];
            std::snprintf(errors, sizeof errors, " %3zu", ErrorsOnceTrained(peer, caller, answerer, snrDb));
            peers += errors;
        }
        std::printf(" |%s\n", peers.c_str());
    }
}

} // namespace

int main(int argc, char** argv)
{
    const std::string_view only = argc > 1 ? argv[1] : "";
    if (only.empty() || only == "fax")
        SweepFax();
    if (only.empty() || only == "v32")
        SweepV32();
    if (only.empty() || only == "v22")
        SweepV22();
}
