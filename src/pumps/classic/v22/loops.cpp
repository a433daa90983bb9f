// The test loops of V.54: the local analogue loop (3), the remote digital loop (2, by V.22bis 7.1), and the self test.
#include "pumps/classic/v22/pump.h"

#include <bit>
#include <utility>

namespace {

using State = void(V22State&);
using Tx = V22TxState;
using Rx = V22RxState;

State V22Loop2Run;

constexpr int EDGE_GROUPS = 2;
constexpr int LOOP2_PATTERN_GROUPS = 40;
constexpr int CARRIER_BACK_GROUPS = 5;
constexpr int LOOP2_LIMIT = V22Symbols(2000);
constexpr int LOOP2_PAUSE = V22Symbols(70);
/// A shorter loss of carrier does not end the loop. The count includes the wait for the carrier to hold.
constexpr int SHORTEST_PAUSE = 32;

constexpr uint32_t SYNCHRONISING_BYTES = 20;
constexpr int LEAKS_PER_REPORT = 60;
constexpr uint64_t ERROR_RATE_UNITS = 100'000'000;

// The self test

void StartSelfTest(V22State& v)
{
    v.selfTest = {.on = true, .reference = V22_ALTERNATIONS};
    v.tx.source = V22Transmitter::Source::PATTERN;
    v.tx.pattern = V22_ALTERNATIONS;
    v.rx.delivery = V22Receiver::Delivery::SELF_TEST;
    v.report.Progress(Training::SELF_TEST_ENABLED);
}

void Synchronise(V22SelfTest& test, ConstBytes bytes)
{
    const bool alternating = test.reference == V22_ALTERNATIONS || test.reference == uint8_t(~V22_ALTERNATIONS);
    const bool steady = alternating && bytes.front() == test.reference && bytes.back() == test.reference;
    test.bytes = steady ? test.bytes + Count(bytes) : 0;
    test.reference = bytes.back();
    if (test.bytes >= SYNCHRONISING_BYTES) {
        test.synchronised = true;
        test.bytes = 0;
    }
}

/// What every running loop does.
void KeepLoop(V22State& v)
{
    V22SelfTest& test = v.selfTest;
    if (!V22LeakTaps(v) || !test.on || ++test.periods < LEAKS_PER_REPORT)
        return;
    test.periods = 0;
    const uint64_t rate = test.bytes ? test.errors * ERROR_RATE_UNITS / (8 * uint64_t{test.bytes}) : 0;
    v.report.Measure(Measurement::SELF_TEST_ERROR_RATE, static_cast<int32_t>(rate));
}

bool TakeStopCommand(V22State& v)
{
    return std::exchange(v.loopRequestPending, false) && v.loopMode == TestFunction::NONE;
}

// The local analogue loop

void V22TxLoopStart(V22State& v)
{
    if (v.txChain.symbols >= V22Symbols(70))
        V22SendS1(v);
}

void V22LoopWaitS1End(V22State& v)
{
    if (!v.rxChain.Streak(!v.rx.heard.s1, EDGE_GROUPS))
        return;
    if (!v.allow2400 && !v.allow1200)
        return V22Cleardown(v);
    v.bisMode = v.allow2400;
    v.rxChain.Enter(V22Train1200);
}

void V22LoopWaitS1(V22State& v)
{
    if (!v.rxChain.Streak(v.rx.heard.s1, EDGE_GROUPS))
        return;
    v.report.Progress(Training::S1_DETECTED);
    v.rxChain.Enter(V22LoopWaitS1End);
}

void V22LoopRun(V22State& v)
{
    KeepLoop(v);
    if (!TakeStopCommand(v))
        return;
    V22SetTracking(v, false);
    V22Cleardown(v);
    v.report.Progress(Training::ANALOGUE_LOOP_FINISHED);
}

void V22LoopStartData(V22State& v)
{
    v.rxChain.Enter(V22LoopRun);
    V22ReportTxRate(v);
    V22ReportRxRate(v);
    v.report.Event(Status::TX_DATA_MODE);
    v.report.Event(Status::RX_DATA_MODE);
    if (v.selfTest.on)
        StartSelfTest(v);
    v.report.Progress(Training::ANALOGUE_LOOP_STARTED);
}

void FinishLoopTraining(V22State& v)
{
    V22ReportTrained(v, v.bisMode ? Training::SB1_2400_DETECTED : Training::SB1_1200_DETECTED);
    V22SetTxState(v.tx, v.bisMode ? Tx::DATA_2400 : Tx::DATA_1200);
    V22SetRxState(v.rx, v.bisMode ? Rx::DATA_2400 : Rx::DATA_1200);
    v.rxChain.Enter(V22LoopStartData);
}

// The remote digital loop, at either end

void SetCircuits(V22State& v, bool on)
{
    for (const Circuit circuit : {Circuit::CTS, Circuit::DSR, Circuit::DCD})
        v.report.Switch(circuit, on);
}

void V22Loop2End(V22State& v)
{
    v.loopMode = TestFunction::NONE;
    V22SetTracking(v, true);
    V22SetTxState(v.tx, Tx::DATA);
    V22SetRxState(v.rx, Rx::DATA);
    v.rxChain.Enter(V22DataMode);
    v.report.Progress(Training::REMOTE_DIGITAL_LOOP_FINISHED);
    SetCircuits(v, true);
}

/// True once the condition has held for so many groups; ends the loop if that takes too long.
bool Awaited(V22State& v, bool condition, int groups)
{
    if (v.rxChain.Streak(condition, groups))
        return true;
    if (v.rxChain.symbols >= LOOP2_LIMIT)
        V22Loop2End(v);
    return false;
}

void V22Loop2Silence(V22State& v)
{
    if (v.txChain.symbols < LOOP2_PAUSE)
        return;
    v.txChain.Enter(nullptr);
    V22Loop2End(v);
}

void V22Loop2WaitCarrier(V22State& v)
{
    const bool back = v.rxChain.Streak(v.rx.carrierPresent, CARRIER_BACK_GROUPS);
    if (v.rxChain.symbols >= (back ? SHORTEST_PAUSE : V22Symbols(150))) {
        V22Loop2End(v);
    } else if (back) {
        V22SetTracking(v, true);
        v.rxChain.Enter(V22Loop2Run);
    }
}

void V22Loop2Run(V22State& v)
{
    KeepLoop(v);
    if (TakeStopCommand(v)) {
        V22SetTracking(v, false);
        V22SetTxState(v.tx, Tx::PAUSE);
        v.rxChain.Enter(nullptr);
        v.txChain.Enter(V22Loop2Silence);
        v.report.Announce(Circuit::CTS, false);
    } else if (!v.rx.carrierPresent) {
        V22SetTracking(v, false);
        v.rxChain.Enter(V22Loop2WaitCarrier);
    }
}

// The modem that asks for it

void V22Loop2WaitOnes(V22State& v)
{
    if (!Awaited(v, v.rx.heard.scrambledOnes, LOOP2_PATTERN_GROUPS))
        return;
    V22SetTxState(v.tx, Tx::DATA);
    V22SetRxState(v.rx, Rx::DATA);
    v.rxChain.Enter(V22Loop2Run);
    if (v.selfTest.on)
        StartSelfTest(v);
    else
        v.report.Announce(Circuit::CTS, true);
    v.report.Progress(Training::REMOTE_DIGITAL_LOOP_STARTED);
}

void V22Loop2WaitAlternations(V22State& v)
{
    if (!Awaited(v, v.rx.heard.alternations, LOOP2_PATTERN_GROUPS))
        return;
    v.report.Progress(Training::LOOP2_ALTERNATIONS);
    V22SetTxState(v.tx, Tx::SCRAMBLED_ONES);
    v.rxChain.Enter(V22Loop2WaitOnes);
}

// The modem that grants it

void V22Loop2WaitOnesEnd(V22State& v)
{
    if (!Awaited(v, !v.rx.heard.unscrambledOnes, EDGE_GROUPS))
        return;
    V22SetTracking(v, true);
    V22SetTxState(v.tx, Tx::LOOP_BACK);
    V22SetRxState(v.rx, Rx::LOOP_BACK);
    v.selfTest.on = false;
    v.rxChain.Enter(V22Loop2Run);
    v.report.Progress(Training::REMOTE_DIGITAL_LOOP_STARTED);
}

void V22Loop2Confirm(V22State& v)
{
    if (!v.rx.heard.unscrambledOnes) {
        V22SetTracking(v, true);
        v.rxChain.Enter(V22DataMode);
    } else if (v.rxChain.symbols >= V22Symbols(160)) {
        v.loopMode = TestFunction::REMOTE_DIGITAL_LOOP;
        V22SetTxState(v.tx, Tx::ALTERNATIONS);
        V22SetRxState(v.rx, Rx::WATCH);
        v.rxChain.Enter(V22Loop2WaitOnesEnd);
        v.report.Progress(Training::LOOP2_RESPONDING);
        SetCircuits(v, false);
    }
}

} // namespace

void V22StartLocalLoop(V22State& v)
{
    v.loopMode = TestFunction::LOCAL_ANALOGUE_LOOP;
    v.txChain.Enter(V22TxLoopStart);
    v.rxChain.Enter(V22LoopWaitS1);
}

void V22LoopConfirmSb1(V22State& v)
{
    const bool steady = v.rxChain.Streak(v.rx.heard.scrambledOnes, V22_STEADY_SB1_GROUPS);
    if (v.rxChain.symbols < V22Symbols(1000))
        return;
    V22EndAcquisition(v);
    if (v.bisMode) {
        V22SetTxState(v.tx, Tx::SB1_2400);
        V22AwaitQam(v);
    } else if (steady) {
        FinishLoopTraining(v);
    } else {
        V22Cleardown(v);
    }
}

void V22LoopWaitSb1At2400(V22State& v)
{
    if (v.rxChain.Streak(v.rx.heard.scrambledOnes, EDGE_GROUPS))
        FinishLoopTraining(v);
    else if (v.rxChain.symbols >= V22Symbols(1000))
        V22Cleardown(v);
}

bool V22TakeLoopCommand(V22State& v, const PumpStartParameters& parameters)
{
    const TestFunction command = TestFunctionOf(parameters);
    const bool looping = v.loopMode != TestFunction::NONE;
    if (command != (looping ? TestFunction::NONE : TestFunction::REMOTE_DIGITAL_LOOP))
        return false;
    v.loopMode = command;
    v.loopRequestPending = true;
    v.loopGranted = parameters.callFunction & CallFunction::GRANT_REMOTE_LOOP;
    if (!looping)
        v.selfTest.on = parameters.callFunction & CallFunction::SELF_TEST;
    return true;
}

void V22ServeLoopRequests(V22State& v)
{
    if (std::exchange(v.loopRequestPending, false) && v.loopMode == TestFunction::REMOTE_DIGITAL_LOOP) {
        V22SetTxState(v.tx, Tx::UNSCRAMBLED_ONES);
        V22SetRxState(v.rx, Rx::WATCH);
        v.rxChain.Enter(V22Loop2WaitAlternations);
        v.report.Progress(Training::LOOP2_INITIATING);
        v.report.Announce(Circuit::CTS, false);
    } else if (v.rx.heard.unscrambledOnes && v.loopGranted) {
        V22SetTracking(v, false);
        v.rxChain.Enter(V22Loop2Confirm);
    }
}

void V22CountErrors(V22State& v, ConstBytes bytes)
{
    V22SelfTest& test = v.selfTest;
    if (!test.synchronised)
        return Synchronise(test, bytes);
    int errors = 0;
    for (const uint8_t byte : bytes)
        errors += std::popcount(static_cast<uint8_t>(byte ^ test.reference));
    test.bytes += Count(bytes);
    test.errors += errors;
    if (errors)
        v.report.Measure(Measurement::SELF_TEST_ERRORS, errors);
}
