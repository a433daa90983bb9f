// The V.8 engine's state, and the means that the states of its two roles work with.
#pragma once

#include "signal/framework/answer_tone.h"
#include "signal/v8/framing.h"
#include "signal/v8/tone_detectors.h"

enum class V8Signal : uint8_t { SILENCE, CI, ANSAM, MESSAGES, TONEQ };
enum class V8Listening : uint8_t { NOTHING, MESSAGES, ANSWER_TONE };

/// Times are in samples at 7200 Hz.
struct V8State {
    using Handler = void (*)(V8State&);

    /// One of the two state machines: its handler, if any, runs after every block of its direction.
    struct Machine {
        Handler handler;
        int32_t time; ///< in this state
        int count;    ///< the state's own tally; starts at 0
    };

    Role role;
    V8Offer offer;
    bool quickConnect;
    int32_t timeout;
    int32_t cmTimeout; ///< negative for none
    int32_t ansamDelay;
    Machine tx;
    Machine rx;
    ModulationMask result;

    V8Signal signal;
    int32_t signalTime;
    V8Sender sender;
    AnswerToneState ansam;
    bool messageSent; ///< a sequence had gone out whole by this block

    V8Listening listening;
    V8Parser parser;
    AnswerToneDetector answerToneDetector;
    int minToneBlocks;
    bool toneqEnabled;
    ToneqDetector toneqDetector;

    // What this block brought.
    V8Heard heard;
    AnswerToneKind answerTone;
    bool toneqSeen;

    bool ciReported;
    int plainToneBlocks;
    uint8_t receivedQc;
    V8Menu receivedMenu;

    // The host may take over the menus.
    bool hostSupplies;
    V8Control awaited;
    bool hostGave;
    V8Menu hostMenu;
};

V8State& V8();

constexpr int32_t V8Ms(int32_t ms)
{
    return ms * FRAME_RATE_HZ / 1000;
}

inline void Enter(V8State::Machine& machine, V8State::Handler handler)
{
    machine = {handler};
}

inline bool HasOption(const V8State& v8, uint32_t startOption)
{
    return v8.offer.parameters->startOptions & startOption;
}

inline bool HasFunction(const V8State& v8, uint32_t callFunction)
{
    return v8.offer.parameters->callFunction & callFunction;
}

void V8SetTxSignal(V8State& v8, V8Signal signal);

/// Sends `first` once, and then `repeated`.
void V8Send(V8State& v8, const V8Sequence& first, const V8Sequence& repeated);

/// Starts the receiver afresh; NOTHING also stops the TONEq detector.
void V8SetRxMode(V8State& v8, V8Listening listening);

/// From now on the host may give this, and V8HostIsReady tells whether there is any need to wait for it.
void V8AwaitHost(V8State& v8, V8Control what);
bool V8HostIsReady(const V8State& v8);

void V8ReportMenu(Measurement which, const V8Menu& menu);

/// Falls silent, and after a pause reports the result.
void V8Finish(V8State& v8, ModulationMask result);

/// Falls silent and clears the call down.
void V8StopSignalling(V8State& v8);

void V8StartCalling(V8State& v8);
void V8StartAnswering(V8State& v8);
