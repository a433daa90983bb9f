// Twenty seconds of V.90 or V.92 data mode, for counting what each part of the caller's core costs:
//   valgrind --tool=callgrind --collect-atstart=no bench_pcm_calls V.90|V.92
// Callgrind collects only while the caller's core works on a block of data mode, so its totals divided by the seconds
// printed are instructions per line second; the server's side of the call is never counted. Outside valgrind it just
// runs.
#include "bench/block_times.h"
#include "tests/support/server_call.h"

#include <utility>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_TOGGLE_COLLECT
#endif

namespace {

bool collecting = false;

/// Callgrind collects from the first call with true to the next with false.
void Collect(bool on)
{
    if (std::exchange(collecting, on) != on)
        CALLGRIND_TOGGLE_COLLECT;
}

struct PcmModulation {
    const char* name;
    const char* settings;
};

// As the summary's rows dial them.
constexpr PcmModulation PCM_MODULATIONS[] = {{"V.90", "AT\\N0+MS=V90,0,300,48000"},
                                             {"V.92", "AT\\N0+MS=V92,0,300,48000;+PIG=0"}};

int Call(const PcmModulation& modulation)
{
    ServerCall call;
    if (!call.Connect(modulation.settings)) {
        std::puts("the call failed");
        return 1;
    }
    bool inData = true;
    size_t blocks = 0;
    call.caller.onHear = [&](Samples) {
        Collect(inData);
        blocks += inData;
    };
    call.caller.jack.onPlay = [&](ConstSamples) { Collect(false); };
    const bool carried = call.Carries(DATA_SECONDS);
    inData = false;
    Collect(false);
    std::printf("%s at %d/%d bit/s: %.2f s of data%s\n", modulation.name, call.DownBps(), call.UpBps(),
                double(blocks) * BLOCK_SECONDS, carried ? "" : ", not all of it carried");
    return carried ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string_view wanted = argc > 1 ? argv[1] : "";
    for (const PcmModulation& modulation : PCM_MODULATIONS)
        if (wanted == modulation.name)
            return Call(modulation);
    std::puts("bench_pcm_calls V.90|V.92");
    return 2;
}
