// Twenty seconds of one classic modulation, or of V.34, in data mode, for counting what each part of it costs:
//   valgrind --tool=callgrind --collect-atstart=no bench_classic_calls MODULATION [peer]
// Callgrind collects only while the caller's core works on a block of a data-mode call (ours) or while a sender and
// a receiver work on a block of a fax page, so its totals divided by the seconds printed are instructions per line
// second. With "peer" it counts the peer's modem or fax pumps in the same place. Outside valgrind it just runs.
#include "bench/block_times.h"
#include "bench/peer_data_times.h"
#include "tests/interop/peer_pumps.h"
#include "tests/support/two_modems.h"

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_TOGGLE_COLLECT
#endif

#include <cstring>

namespace {

constexpr double LEAD_SECONDS = 3;
constexpr int BITS_PER_CHARACTER = 10;

/// Turns callgrind's collection on and off, each at most once in a row.
class Collection {
public:
    void Set(bool on)
    {
        if (on != collecting)
            CALLGRIND_TOGGLE_COLLECT;
        collecting = on;
    }

private:
    bool collecting = false;
};

Collection collection;

/// The peer's modem set beside ours: its FSK modem, its V.22bis modem, or none (the V.32 family is set against its
/// V.17 pumps).
enum class PeerModem { FSK, V22BIS, NONE };

struct DataModulation {
    const char* name;
    const char* carrier;
    int bps;
    PeerModem peer;
    /// The caller's rate where it differs: a V.23 caller sends at 75 bit/s.
    int backBps = bps;
    /// The channels of the peer's FSK modem that the caller sends and hears.
    int callerSends = 0, callerHears = 0;
};

constexpr DataModulation DATA_MODULATIONS[] = {
    {"Bell 103", "B103", 300, PeerModem::FSK, 300, FSK_BELL103CH2, FSK_BELL103CH1},
    {"V.21", "V21", 300, PeerModem::FSK, 300, FSK_V21CH1, FSK_V21CH2},
    {"V.23", "V23C", 1200, PeerModem::FSK, 75, FSK_V23CH2, FSK_V23CH1},
    {"Bell 212A", "B212", 1200, PeerModem::V22BIS},
    {"V.22", "V22", 1200, PeerModem::V22BIS},
    {"V.22bis", "V22B", 2400, PeerModem::V22BIS},
    {"V.32", "V32", 9600, PeerModem::NONE},
    {"V.32bis", "V32B", 14400, PeerModem::NONE},
    {"V.32terbo", "V32T", 19200, PeerModem::NONE},
    {"V.34/14400", "V34", 14400, PeerModem::NONE},
    {"V.34/28800", "V34", 28800, PeerModem::NONE},
    {"V.34/33600", "V34", 33600, PeerModem::NONE},
};

const FaxMode FAX_PAGES[] = {{Modulation::V27TER, 4800}, {Modulation::V29, 9600}, {Modulation::V17, 14400}};
const char* const FAX_NAMES[] = {"V.27ter", "V.29", "V.17"};

/// The caller's core from the block after both CONNECT lines, counted while it hears and answers a block.
int OurCall(const DataModulation& modulation)
{
    const std::string rate = std::to_string(modulation.bps);
    const std::string settings = std::string("AT\\N0+MS=") + modulation.carrier + ",0," + rate + "," + rate;
    TwoModems modems;
    if (!modems.Connect(settings, settings)) {
        std::puts("the call failed");
        return 1;
    }
    bool inData = true;
    size_t blocks = 0;
    modems.caller.onHear = [&](Samples) {
        collection.Set(inData);
        blocks += inData;
    };
    modems.caller.jack.onPlay = [&](ConstSamples) { collection.Set(false); };
    const auto bytes = size_t(DATA_SECONDS * modulation.bps / BITS_PER_CHARACTER);
    const auto backBytes = size_t(DATA_SECONDS * modulation.backBps / BITS_PER_CHARACTER);
    const bool carried = modems.Transfer(backBytes, bytes, DATA_SECONDS + LEAD_SECONDS);
    inData = false;
    std::printf("%s: %.2f s of data%s\n", modulation.name, double(blocks) * BLOCK_SECONDS,
                carried ? "" : ", not all of it carried");
    return carried ? 0 : 1;
}

/// The peer's modem at the caller's end, counted once both ends have had PEER_LEAD_SECONDS to train.
int PeerModemCall(const DataModulation& modulation, auto& caller, auto& answerer)
{
    const auto lead = size_t(PEER_LEAD_SECONDS / BLOCK_SECONDS), blocks = lead + size_t(DATA_SECONDS / BLOCK_SECONDS);
    std::array<Sample, BLOCK_SAMPLES> toCaller{}, toAnswerer{}, fromCaller, fromAnswerer;
    for (size_t i = 0; i < blocks; ++i) {
        collection.Set(i >= lead);
        caller(toCaller, fromCaller);
        collection.Set(false);
        answerer(toAnswerer, fromAnswerer);
        toCaller = fromAnswerer;
        toAnswerer = fromCaller;
    }
    std::printf("the peer's %s: %.2f s of data%s\n", modulation.name, double(blocks - lead) * BLOCK_SECONDS,
                caller.inDataMode ? "" : ", out of data mode");
    return caller.inDataMode ? 0 : 1;
}

/// A sender and a receiver with nothing between them, as the summary times them, counted after LEAD_SECONDS.
int FaxPage(const char* name, const FaxMode& mode, auto sender, auto receiver)
{
    sender->StartFax(FaxDirection::TRANSMIT, mode.modulation, mode.bps);
    receiver->StartFax(FaxDirection::RECEIVE, mode.modulation, mode.bps);
    const auto lead = size_t(LEAD_SECONDS / BLOCK_SECONDS), blocks = lead + size_t(DATA_SECONDS / BLOCK_SECONDS);
    for (size_t i = 0; i < blocks; ++i) {
        std::array<Sample, BLOCK_SAMPLES> silence{}, signal{}, unused{};
        collection.Set(i >= lead);
        (*sender)(silence, signal);
        (*receiver)(signal, unused);
        collection.Set(false);
    }
    std::printf("%s: %.2f s of page\n", name, double(blocks - lead) * BLOCK_SECONDS);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string_view wanted = argc > 1 ? argv[1] : "";
    const bool peer = argc > 2 && std::strcmp(argv[2], "peer") == 0;
    for (const DataModulation& modulation : DATA_MODULATIONS) {
        if (wanted != modulation.name)
            continue;
        if (!peer)
            return OurCall(modulation);
        if (modulation.peer == PeerModem::FSK) {
            PeerFskEnd caller(modulation.callerSends, modulation.callerHears),
                answerer(modulation.callerHears, modulation.callerSends);
            return PeerModemCall(modulation, caller, answerer);
        }
        if (modulation.peer == PeerModem::V22BIS) {
            PeerV22bisEnd caller(true, modulation.bps), answerer(false, modulation.bps);
            return PeerModemCall(modulation, caller, answerer);
        }
        std::puts("the peer has no such modem: count its V.17 pumps with \"V.17 peer\"");
        return 2;
    }
    for (size_t i = 0; i < std::size(FAX_PAGES); ++i) {
        if (wanted != FAX_NAMES[i])
            continue;
        if (!peer)
            return FaxPage(FAX_NAMES[i], FAX_PAGES[i], std::make_unique<PumpEnd>(false),
                           std::make_unique<PumpEnd>(false));
        const auto make = [] {
            auto end = std::make_unique<PeerFax>();
            end->logged = false;
            return end;
        };
        return FaxPage(FAX_NAMES[i], FAX_PAGES[i], make(), make());
    }
    std::puts("bench_classic_calls MODULATION [peer]: Bell 103, V.21, V.23, Bell 212A, V.22, V.22bis, V.32, V.32bis, "
              "V.32terbo, V.34/14400, V.34/28800, V.34/33600, V.27ter, V.29 or V.17");
    return 2;
}
