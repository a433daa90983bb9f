// V.17 as it is sent (V.17 5.1), last state first.
#include "pumps/classic/fax/v17.h"
#include "pumps/classic/v32/steps.h"

namespace {

using enum V32Mode;

// Fill patterns of V17_TONES.
constexpr uint16_t QUIET = 0x0000;
constexpr uint16_t CARRIER = 0xFFFF;
constexpr uint16_t ALTERNATION = 0x7777;

// The short training's second segment has 38 symbols. Its first six are the alternation reversed, so they are sent with
// the alternation's last ten, which starts late to make up for that. Ten symbols of the carrier are three quarter
// turns each, so the late alternation would meet the carrier half a turn from where the long training's did; every
// point of a short training is turned by half a turn to make up for it, so that the line carries each segment in the
// phase of the long training, in which a receiver that keeps what that taught it expects it. The data, differentially
// coded, does not mind.
constexpr uint32_t LATE_ALTERNATION = 0x77700000;
constexpr uint32_t ALTERNATION_REVERSING = 0x77788888;
constexpr uint32_t SHORT_SCRAMBLER_PRESET = 0x888ABA00;
constexpr int SHORT_TRAINING_REST = 32;

// In symbols.
constexpr int FIRST_SILENCE = 96;
constexpr int PROTECTION_TONE = 480;
constexpr int GAP = 48;
constexpr int ALTERNATION_SYMBOLS = 256;
constexpr int DRAIN = 64;
constexpr int TURN_OFF = 48;

void V17TxEnd(V32State& v)
{
    if (v.txChain.symbols < GAP)
        return;
    v.txChain.Enter(nullptr);
    v.report.Event(Status::CLEARDOWN);
}

void V17TxTrail(V32State& v)
{
    if (v.txChain.symbols < TURN_OFF)
        return;
    V32SetTxSignal(v.tx, SILENCE);
    v.txChain.Enter(V17TxEnd);
}

void V17TxDrain(V32State& v)
{
    if (v.txChain.symbols < DRAIN)
        return;
    V32Send(v, v.tx.mode, V32Fill::ONES);
    v.txChain.Enter(V17TxTrail);
    v.report.Event(Status::CLEARDOWN_INITIATED);
}

void V17TxData(V32State& v)
{
    if (v.requests.cleardown)
        v.txChain.Enter(V17TxDrain);
}

void V17TxOnes(V32State& v)
{
    if (v.txChain.symbols < V17_ONES_SYMBOLS)
        return;
    v.txFillMode = false;
    v.txChain.Enter(V17TxData);
    v.report.Announce(Circuit::CTS, true);
    v.report.Event(Status::TX_DATA_MODE);
}

void V17TxStartData(V32State& v)
{
    if (v.txChain.symbols < (v.options.shortTraining ? SHORT_TRAINING_REST : V17_BRIDGE_SYMBOLS))
        return;
    v.tx.diffState = 0;
    V32SendOnesAt(v, V17Rate(v));
    v.txChain.Enter(V17TxOnes);
}

void V17TxTrain(V32State& v)
{
    if (v.txChain.symbols < V17_LONG_TRAINING_SYMBOLS)
        return;
    V32Send(v, BPS_4800, RateBits::R_SYNC);
    v.txChain.Enter(V17TxStartData);
}

void V17TxSegment1(V32State& v)
{
    const bool isShort = v.options.shortTraining;
    if (v.txChain.symbols < ALTERNATION_SYMBOLS) {
        V32SetFillPattern16(v, ALTERNATION);
    } else if (isShort && v.txChain.symbols == ALTERNATION_SYMBOLS) {
        V32SetTxSignal(v.tx, TONES);
        V32SetFillPattern32(v, ALTERNATION_REVERSING);
    } else {
        V32Send(v, V17_TRAINING, V32Fill::ONES);
        v.tx.scramblerState = isShort ? SHORT_SCRAMBLER_PRESET : V17_LONG_SCRAMBLER_PRESET;
        v.txChain.Enter(isShort ? V17TxStartData : V17TxTrain);
    }
}

void StartAlternation(V32State& v)
{
    if (v.options.shortTraining)
        V32SetFillPattern32(v, LATE_ALTERNATION);
    else
        V32SetFillPattern16(v, ALTERNATION);
    v.txChain.Enter(V17TxSegment1);
}

void V17TxProtectGap(V32State& v)
{
    if (v.txChain.symbols >= GAP)
        StartAlternation(v);
}

void V17TxProtectTone(V32State& v)
{
    if (v.txChain.symbols < PROTECTION_TONE)
        return;
    V32SetFillPattern16(v, QUIET);
    v.txChain.Enter(V17TxProtectGap);
}

void V17TransmitBegin(V32State& v)
{
    if (v.txChain.symbols < FIRST_SILENCE)
        return;
    if (!v.options.protectionTone)
        return StartAlternation(v);
    V32SetFillPattern16(v, CARRIER);
    v.txChain.Enter(V17TxProtectTone);
}

} // namespace

void V17StartTransmitter(V32State& v)
{
    v.tx.halfTurned = v.options.shortTraining;
    V32Send(v, V17_TONES, QUIET);
    v.txChain.Enter(V17TransmitBegin);
}
