// How deep the core reaches into the stack in one block, in the width that this program is built for: in calls of
// V.34 at 33600, V.90 and V.92, between two modems and to a digital server. Exits with 1 if that is beyond a kernel
// stack, or if a call fails.
#include "controller/core/entry_points.h"
#include "tests/support/server_call.h"
#include "tests/support/stack_gauge.h"
#include "tests/support/two_modems.h"

#include <cstdio>

namespace {

/// What a kernel stack holds, which the core shares with the driver's frames around it.
constexpr size_t KERNEL_STACK_BYTES = 12288;

constexpr double DATA_SECONDS = 4;

bool V34Call(StackGauge& gauge)
{
    TwoModems modems;
    gauge.Watch(modems.caller);
    const char* settings = "AT\\N0+MS=V34,0,33600,33600";
    return modems.Connect(settings, settings) && modems.callerResult.find("CONNECT 33600") != std::string::npos &&
           modems.Transfer(size_t(DATA_SECONDS * 3360), DATA_SECONDS + 3);
}

bool PcmCall(StackGauge& gauge, const char* settings)
{
    ServerCall call;
    gauge.Watch(call.caller);
    return call.Connect(settings) && call.Carries(DATA_SECONDS);
}

} // namespace

int main()
{
    StackGauge gauge;
    const std::pair<const char*, bool (*)(StackGauge&)> calls[] = {
        {"V.34 33600", V34Call},
        {"V.90", [](StackGauge& g) { return PcmCall(g, "AT\\N0+MS=V90"); }},
        {"V.92", [](StackGauge& g) { return PcmCall(g, "AT\\N0+PIG=0"); }},
    };
    bool carried = true;
    for (const auto& [name, call] : calls) {
        const size_t before = gauge.deepest;
        gauge.deepest = 0;
        const bool ok = call(gauge);
        std::printf("%-11s deepest stack %5zu bytes%s\n", name, gauge.deepest, ok ? "" : " (the call failed)");
        carried &= ok;
        gauge.deepest = std::max(before, gauge.deepest);
    }
    std::printf("Deepest stack in any block: %zu bytes (%zu-bit code), at most %zu allowed.\n", gauge.deepest,
                8 * sizeof(void*), KERNEL_STACK_BYTES);
    return carried && gauge.deepest <= KERNEL_STACK_BYTES ? 0 : 1;
}
