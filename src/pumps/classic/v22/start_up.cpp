// The first steps of a call (V.22bis 6.3.1), in which each modem finds out whether the other knows V.22bis.
#include "pumps/classic/v22/pump.h"

namespace {

using State = void(V22State&);

State V22CallWaitUsb1, V22CallConfirmUsb1, V22CallQualifyUsb1, V22CallDelayS1, V22CallWaitUsb1End, V22CallWaitS1,
    V22AnsWaitSignal, V22AnsClassify, V22AnsTiming2, V22AnsTiming3, V22AnsStartV22;

constexpr int FIRST_SIGNAL_LIMIT = V22Symbols(10000);
constexpr int S1_GROUPS = 2;
constexpr int USB1_GROUPS = 10;
constexpr int SIGNAL_GROUPS = 3;
constexpr int SB1_GROUPS = 3;
/// The caller's signal must stand 12 dB above what came back while the answerer spoke alone. On a quiet line that is
/// its own echo; on a noisy one the line's noise in the receive band, which is why it is not 15 dB: at an SNR of 6 dB
/// in 0 to 4000 Hz the caller stands 13 to 14 dB above the noise in the band, and the receiver carries its data
/// without an error, but a margin of 15 dB left the answerer deaf to it until it gave up.
constexpr int ECHO_MARGIN = 16;
constexpr int32_t LEAST_THRESHOLD = 100;

/// False after a cleardown.
bool FallBackToV22(V22State& v)
{
    v.bisMode = false;
    if (!v.allow1200)
        V22Cleardown(v);
    return v.allow1200;
}

// Either role

void V22WaitS1End(V22State& v)
{
    if (v.rxChain.symbols >= V22Symbols(200))
        return V22Fail(v);
    if (!v.rxChain.Streak(!v.rx.heard.s1, S1_GROUPS))
        return;
    if (v.tx.state == V22TxState::SB1_1200) {
        V22TrainAfterS1(v, V22TxEndSb1);
    } else if (v.allow2400) {
        v.bisMode = true;
        V22SetTxState(v.tx, V22TxState::S1);
        V22TrainAfterS1(v, V22TxEndS1Answer);
    } else if (FallBackToV22(v)) {
        V22TrainAfterS1(v, nullptr);
    }
}

bool TakeS1(V22State& v, bool heard)
{
    if (!v.rxChain.Streak(heard, S1_GROUPS))
        return false;
    v.report.Progress(Training::S1_DETECTED);
    v.rxChain.Enter(V22WaitS1End);
    return true;
}

// The calling modem

void V22CallWaitUsb1(V22State& v)
{
    if (v.rxChain.symbols >= FIRST_SIGNAL_LIMIT)
        V22Fail(v);
    else if (v.rx.heard.unscrambledOnes && v.rx.carrierPresent)
        v.rxChain.Enter(V22CallConfirmUsb1);
}

void V22CallConfirmUsb1(V22State& v)
{
    if (!v.rx.heard.unscrambledOnes)
        v.rxChain.Continue(V22CallWaitUsb1);
    else if (v.rxChain.symbols >= V22Symbols(50))
        v.rxChain.Continue(V22CallQualifyUsb1);
}

void V22CallQualifyUsb1(V22State& v)
{
    const bool steady = v.rxChain.Streak(v.rx.heard.unscrambledOnes, USB1_GROUPS);
    if (v.rxChain.symbols < V22Symbols(155))
        return;
    if (!steady)
        return V22Cleardown(v);
    v.report.Progress(Training::USB1_DETECTED);
    v.rxChain.Enter(V22CallDelayS1);
}

void V22CallDelayS1(V22State& v)
{
    if (v.rxChain.symbols < V22Symbols(450))
        return;
    v.rxChain.Enter(V22CallWaitUsb1End);
    if (v.allow2400) {
        v.bisMode = true;
        V22SendS1(v);
    } else if (FallBackToV22(v)) {
        V22SetTxState(v.tx, V22TxState::SB1_1200);
    }
}

void V22CallWaitUsb1End(V22State& v)
{
    if (v.rxChain.symbols >= V22_STEP_LIMIT)
        V22Fail(v);
    else if (v.rxChain.Streak(!v.rx.heard.unscrambledOnes, S1_GROUPS))
        v.rxChain.Enter(v.bisMode ? V22CallWaitS1 : V22Train1200);
}

void V22CallWaitS1(V22State& v)
{
    if (!TakeS1(v, v.rx.heard.s1) && v.rxChain.symbols >= V22Symbols(50) && FallBackToV22(v))
        v.rxChain.Enter(V22Train1200);
}

// The answering modem

void V22AnsLearnEcho(V22State& v)
{
    const int64_t aboveEcho = int64_t{v.rx.agcAverage} * ECHO_MARGIN;
    v.energyThreshold =
        std::max(static_cast<int32_t>(std::min<int64_t>(v.energyThreshold, aboveEcho)), LEAST_THRESHOLD);
    if (v.txChain.symbols < V22Symbols(500))
        return;
    v.txChain.Enter(nullptr);
    v.rxChain.Enter(V22AnsWaitSignal);
}

void V22AnsEchoWait(V22State& v)
{
    if (v.txChain.symbols >= V22Symbols(50))
        v.txChain.Continue(V22AnsLearnEcho);
}

bool SignalPresent(const V22State& v)
{
    return v.rx.agcAverage >= v.energyThreshold;
}

void V22AnsEarlyS1(V22State& v)
{
    if (TakeS1(v, v.rx.heard.s1 && SignalPresent(v) && v.rxChain.symbols >= V22Symbols(150)))
        v.txChain.Enter(nullptr);
}

void V22AnsWaitSignal(V22State& v)
{
    if (v.rxChain.symbols >= FIRST_SIGNAL_LIMIT)
        V22Fail(v);
    else if (v.rxChain.Streak(SignalPresent(v), SIGNAL_GROUPS))
        v.rxChain.Enter(V22AnsClassify);
}

void V22AnsClassify(V22State& v)
{
    if (TakeS1(v, v.rx.heard.s1))
        return;
    if (!SignalPresent(v))
        return v.rxChain.Enter(V22AnsWaitSignal);
    if (v.rxChain.symbols < V22Symbols(150))
        return;
    V22SetTimingPhase(v.rx);
    V22SetRxState(v.rx, V22RxState::DIFFERENTIAL);
    v.rxChain.streak = 0;
    v.rxChain.Continue(V22AnsTiming2);
}

/// A steady tone from 975 to 1125 Hz, such as a V.21 caller's mark, reads as the dibit 11 every symbol, and the
/// descrambler turns ones on the line into ones: SB1 must not be ones on the line already.
void CheckForSb1(V22State& v)
{
    if (v.rxChain.Streak(v.rx.heard.scrambledOnes && !v.rx.heard.unscrambledOnes, SB1_GROUPS)) {
        v.report.Progress(Training::SIGNAL_START);
        if (!FallBackToV22(v))
            return;
        v.rxChain.Continue(V22AnsStartV22);
    }
    if (!SignalPresent(v))
        v.rxChain.Enter(V22AnsWaitSignal);
}

void V22AnsTiming2(V22State& v)
{
    if (v.rxChain.symbols >= V22Symbols(200)) {
        V22SetTimingPhase(v.rx);
        v.rxChain.Continue(V22AnsTiming3);
    }
    CheckForSb1(v);
}

void V22AnsTiming3(V22State& v)
{
    if (v.rxChain.symbols >= V22Symbols(250))
        v.rxChain.Enter(V22AnsWaitSignal);
    else
        CheckForSb1(v);
}

void V22AnsStartV22(V22State& v)
{
    if (v.rxChain.symbols < V22Symbols(250))
        return;
    V22SetTxState(v.tx, V22TxState::SB1_1200);
    V22SetRxState(v.rx, V22RxState::UNDECODED);
    v.rxChain.Enter(V22Train1200);
}

} // namespace

void V22StartCalling(V22State& v)
{
    v.rxChain.Enter(V22CallWaitUsb1);
}

void V22StartAnswering(V22State& v)
{
    v.energyThreshold = INT32_MAX;
    V22SetTxState(v.tx, V22TxState::USB1);
    v.rxChain.Enter(V22AnsEarlyS1);
    v.txChain.Enter(V22AnsEchoWait);
}
