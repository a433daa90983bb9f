// What the whole modem costs in V.90 and V.92 data mode, beside the independent V.17 pair. Exits with 1 if that is
// beyond its limit.
#include "bench/block_times.h"
#include "tests/support/server_call.h"

namespace {

constexpr double MAX_OF_V17 = 6;

Times PcmCall(const char* settings)
{
    ServerCall call;
    Times times;
    call.caller.blockTimes = &times;
    if (!call.Connect(settings) || !call.Carries(DATA_SECONDS + 1)) {
        std::puts("the call failed");
        std::exit(1);
    }
    return times;
}

} // namespace

int main()
{
    const double v17 = Yardstick();
    const std::pair<const char*, const char*> calls[] = {{"V.90", "AT+MS=V90;\\N0"},
                                                         {"V.92, PCM upstream", "AT+PIG=0;\\N0"}};
    bool within = true;
    for (const auto& [name, settings] : calls)
        within &= Cost(
                      name, [&] { return PcmCall(settings); }, v17)
                      .ofYardstick <= MAX_OF_V17;
    return within ? 0 : 1;
}
