// What the modem tells the DTE in band: circuits, the hook, rates, and the answers to in-band command lines.
#include "base/modulation.h"
#include "controller/call/call.h"
#include "controller/call/connection_info.h"
#include "controller/v80/state.h"

#include <utility>

namespace {

/// The code says "off", and the next one "on".
struct CircuitCode {
    int circuit;
    uint8_t code;
    uint16_t enabledBy; ///< its switch in +IBC
    bool fromModem;
};

constexpr CircuitCode CIRCUITS[] = {
    {105, 0x42, Bit(2), false},  {106, 0x62, Bit(3), true},  {107, 0x64, Bit(4), true}, {108, 0x44, Bit(5), false},
    {109, 0x66, Bit(6), true},   {110, 0x68, Bit(7), true},  {125, 0x6A, Bit(8), true}, {132, 0x6C, Bit(9), true},
    {132, 0x46, Bit(10), false}, {142, 0x6E, Bit(12), true},
};

constexpr uint8_t OFF_HOOK_CODE = 0x78;
constexpr uint8_t ON_HOOK_CODE = 0x79;
constexpr uint8_t REPLY_TEXT_CODE = 0x62;

void Indicate(std::initializer_list<uint8_t> bytes)
{
    if (!V80().indicationsOff)
        CtlWriteDteDirect({bytes.begin(), bytes.size()});
}

void IndicateCircuit(const CircuitCode& row)
{
    if (V80().ibcWord & row.enabledBy)
        V80SendCode(row.code + (V80().circuitsOn & row.enabledBy ? 1 : 0));
}

/// 0 for a rate that has none.
uint8_t RateCode(RateMask rate)
{
    constexpr uint8_t CODE_OF_1200 = 0x20;
    constexpr uint32_t STEP_BPS = 2400;
    const uint32_t bps = CtlRateBitToBps(rate);
    const bool listed = !(rate & RATE_PCM) && bps != 0 && bps <= 33600 && (bps == 1200 || bps % STEP_BPS == 0);
    return listed ? static_cast<uint8_t>(CODE_OF_1200 + bps / STEP_BPS) : 0;
}

} // namespace

void V80SendCode(uint8_t code)
{
    Indicate({EM, code});
}

void V80SendIndication(V80Indication indication)
{
    V80SendCode(Raw(indication));
}

void V80IndicateEvent(Circuit circuit, bool on)
{
    const auto row = std::ranges::find(CIRCUITS, Raw(circuit), &CircuitCode::circuit);
    if (row == std::end(CIRCUITS))
        return;
    V80().circuitsOn = (V80().circuitsOn & ~row->enabledBy) | (on ? row->enabledBy : 0);
    IndicateCircuit(*row);
}

void V80SendLinkIndication(bool offHook)
{
    if (V80().ibcWord & IBC_LINE_STATE)
        V80SendCode(offHook ? OFF_HOOK_CODE : ON_HOOK_CODE);
}

void V80AnswerPoll()
{
    for (const CircuitCode& row : CIRCUITS)
        if (row.fromModem)
            IndicateCircuit(row);
    V80SendLinkIndication(!Core().onHook);
}

bool V80TakeCircuitCommand(uint8_t code)
{
    const auto row = std::ranges::find(CIRCUITS, code & ~1, &CircuitCode::code);
    if (row == std::end(CIRCUITS) || row->fromModem)
        return false;
    if (V80().ibcWord & row->enabledBy)
        Dispatch(Message::CIRCUIT_CHANGE, row->circuit, code & 1);
    return true;
}

void V80SendRateIndication()
{
    constexpr uint32_t BOTH_RATES = CONNECTION_RX_RATE | CONNECTION_TX_RATE;
    const ConnectionInfo& connection = CtlConnection();
    if (CtlCall().syncAccessMode != SYNC_ACCESS_MODE || (connection.connectionFlags & BOTH_RATES) != BOTH_RATES)
        return;
    const uint8_t tx = RateCode(connection.txRate);
    const uint8_t rx = RateCode(connection.rxRate);
    if (tx && rx)
        Indicate({EM, Raw(InBand::RATE), tx, rx});
}

bool V80CapturesReply()
{
    return V80().replyCapture;
}

void V80AppendReply(ConstBytes bytes)
{
    V80State& v80 = V80();
    for (const uint8_t byte : bytes) {
        if (v80.replyLength == Count(v80.replyText))
            V80SendPendingCodeAndReset();
        v80.replyText[v80.replyLength++] = byte;
    }
}

void V80SendPendingCodeAndReset()
{
    V80State& v80 = V80();
    const int length = std::exchange(v80.replyLength, 0);
    if (length == 0 || v80.indicationsOff)
        return;
    const uint8_t header[] = {EM, Raw(InBand::EXTENDED_REPLY), static_cast<uint8_t>(EXTENDED_LENGTH_BIAS + 1 + length),
                              REPLY_TEXT_CODE};
    CtlWriteDteDirect(header);
    CtlWriteDteDirect(ConstBytes(v80.replyText).first(length));
}
