// Reading and writing DLE-shielded data.
#include "controller/dte/shielding.h"

#include "controller/controller.h"
#include "controller/dte/port.h"
#include "controller/dte/response.h"

namespace {

constexpr int LOW_WATER_BYTES = 2048;
constexpr int CLOSING_RESERVE_BYTES = 64;

} // namespace

std::optional<ShieldedByte> CtlReadShielded()
{
    auto& input = CtlDte().dteInput;
    if (input.Empty() || (input.Peek() == DLE && input.Size() == 1))
        return std::nullopt;
    if (input.Peek() != DLE)
        return ShieldedByte{input.Pop(), false};
    input.Pop();
    const uint8_t second = input.Pop();
    return ShieldedByte{second, second != DLE};
}

void CtlInviteDteData(int wanted)
{
    if (CtlDte().dteInput.Size() - wanted < LOW_WATER_BYTES)
        CtlSetDteFlowStop(0);
}

int CtlWriteShielded(ConstBytes bytes)
{
    if (CtlDte().dteOutput.Space() < 2 * Count(bytes) + CLOSING_RESERVE_BYTES) {
        CtlReport(Status::IO, IoEvent::RX_OVERFLOW);
        return 0;
    }
    for (const uint8_t byte : bytes) {
        const uint8_t twice[] = {byte, byte};
        CtlDteOutputWrite({twice, byte == DLE ? 2u : 1u});
    }
    return Count(bytes);
}

void CtlSendShieldedCode(uint8_t code)
{
    CtlWriteDteRaw(std::array{DLE, code});
}
