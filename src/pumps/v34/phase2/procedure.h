// What the steps of the phase 2 procedure (V.34 clause 11.2) share, and those that are entered from another file.
#pragma once

#include "pumps/echo/echo_canceller.h"
#include "pumps/manager/events.h"
#include "pumps/v34/phase2/info.h"
#include "signal/dsp/scalar.h"

/// The silence before a tone, and the tone before a reversal or a frame.
constexpr int GUARD_TIME = Phase2Ms(70);
/// The signal that follows a reversal before the next one takes over.
constexpr int REVERSAL_TAIL = Phase2Ms(10);
constexpr int REVERSAL_TIMEOUT = Phase2Ms(2000);
constexpr int GIVE_UP_TIME = Phase2Ms(10000);
constexpr int STEADY_FRAMES = 6;
/// From the start of a symbol to the reversal that it makes.
constexpr int TRANSMITTER_DELAY = 24;
/// What rxCount shows as a reversal leaves the transmitter. One queued at once leaves this long after a transmit step.
constexpr int RX_COUNT_AT_REVERSAL = PHASE2_FRAME + TRANSMITTER_DELAY;

// phase2.cpp: the signals.

/// Changes the transmitted signal from the next frame on, and queues its frame if it has one.
void V34Phase2SendSignal(V34Phase2State& p, Phase2Signal signal);
void V34Phase2ListenFor(V34Phase2State& p, Phase2Signal signal);
/// Starts the DPSK receiver afresh on the carrier of `sender`, with the collector off.
void V34Phase2TuneTo(V34Phase2State& p, Role sender);
/// Starts the DPSK transmitter and receiver afresh.
void V34Phase2ResetDpsk(V34Phase2State& p);
/// The same, with the histories emptied and the comb filter off.
void V34Phase2ResetSignals(V34Phase2State& p);
/// Fall silent and deaf, and hand the line back to V.8 or clear the call down.
void V34Phase2ReturnToV8(V34Phase2State& p, V8Return how);
void V34Phase2GiveUp(V34Phase2State& p);

// recovery.cpp: reports the code and takes the procedure to the point that it names.
void V34Phase2HandleException(V34Phase2State& p, Exception code);

// ranging.cpp: INFO0, tones and round-trip delay.
void V34Phase2TxLeadIn(V34Phase2State& p);
void V34Phase2TxRestart(V34Phase2State& p);
void V34Phase2TxReverseThenSilence(V34Phase2State& p);
void V34Phase2RxInfo0(V34Phase2State& p);
void V34Phase2RxInfo0Ack(V34Phase2State& p);
void V34Phase2RxInfo0RepeatTone(V34Phase2State& p);
void V34Phase2RxRemoteTone(V34Phase2State& p);
void V34Phase2RxCallRestart(V34Phase2State& p);
void V34Phase2RxAnswerRestart(V34Phase2State& p);
/// Queues a reversal for `delay` samples into the next frame, with `then` to run out the frames until its tail has
/// left.
void V34Phase2ScheduleReversal(V34Phase2State& p, int delay, Phase2Step then);
/// Answers a reversal at `position` with one of this modem's own, which L1 follows, and listens for its echo.
void V34Phase2ReverseIntoL1(V34Phase2State& p, int position);

// probing.cpp: L1, L2 and their analysis.
void V34Phase2TxL1(V34Phase2State& p);
void V34Phase2RxL1Wait(V34Phase2State& p);

// conclusion.cpp: the INFO1 exchange.
void V34Phase2SendInfo1c(V34Phase2State& p);
void V34Phase2TxQcInfo1aWait(V34Phase2State& p);
void V34Phase2TxResume(V34Phase2State& p);
void V34Phase2RxInfo1c(V34Phase2State& p);
void V34Phase2RxInfo1cRetry(V34Phase2State& p);
void V34Phase2RxInfo1a(V34Phase2State& p);
void V34Phase2RxOnes(V34Phase2State& p);

// hold.cpp
void V92MohStart(V34Phase2State& p, HoldDisposition disposition);
/// Takes the modem-on-hold frame in the collector.
void V92MohHandleRemoteFrame(V34Phase2State& p);
void V92MohQueueFrame(V34Phase2State& p);

inline void Raise(V34Phase2State& p, Exception ifCalling, Exception ifAnswering)
{
    V34Phase2HandleException(p, p.Calling() ? ifCalling : ifAnswering);
}

/// Installs a transmit step with its clock at zero.
inline void EnterTx(V34Phase2State& p, Phase2Step step)
{
    p.txStep = step;
    p.txCount = 0;
}

/// Installs a receive step with its clock at zero.
inline void EnterRx(V34Phase2State& p, Phase2Step step)
{
    p.rxStep = step;
    p.rxCount = 0;
}

/// The same, forgetting the tones and frames that have been heard.
inline void EnterRxAfresh(V34Phase2State& p, Phase2Step step)
{
    EnterRx(p, step);
    p.toneRun = p.onesRun = p.infoCount = 0;
    p.collector.frameReceived = false;
}

inline void StopReceiving(V34Phase2State& p)
{
    V34Phase2ListenFor(p, Phase2Signal::SILENCE);
    p.rxStep = nullptr;
}

/// Counts this frame. True once the tone has lasted.
inline bool SteadyTone(V34Phase2State& p, int frames = STEADY_FRAMES)
{
    p.toneRun = p.events.energy && p.events.tone ? p.toneRun + 1 : 0;
    return p.toneRun >= frames;
}

/// Counts this frame. True when it holds a reversal of a tone that had lasted; the reversal itself may spoil the frame.
inline bool ToneReversed(V34Phase2State& p, int frames = STEADY_FRAMES)
{
    const bool wasSteady = p.toneRun >= frames;
    return (SteadyTone(p, frames) || wasSteady) && p.events.reversal;
}

inline void GiveUpIfOverdue(V34Phase2State& p)
{
    if (p.rxCount >= GIVE_UP_TIME)
        V34Phase2GiveUp(p);
}
