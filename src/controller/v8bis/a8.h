// The +A8 commands (ITU-T V.251), by which the DTE takes part in V.8 and V.8bis.
#pragma once

#include "controller/call/call.h"
#include "controller/commands/parser.h"

/// The first, second and fourth values of +A8E.
enum class A8Originate : uint8_t { DISABLED, AUTOMATIC, SEND_CI, SEND_CNG, SEND_CALLING_TONE, SILENT, REPORTING };
enum class A8Answer : uint8_t { DISABLED, AUTOMATIC, SEND_ANSAM, SILENT, DISABLED_WITH_ANS, REPORTING };
enum class A8V8bis : uint8_t { DISABLED, AUTOMATIC, BY_DTE };

/// Of a menu or a message, to or from the DTE.
constexpr int A8_MAX_OCTETS = 64;

struct A8State {
    A8Originate a8Originate;
    A8Answer a8Answer;
    uint8_t a8CallFunction; ///< 0 for none
    A8V8bis a8V8bis;
    uint8_t a8SignalEnable; ///< this and the next two: the last values of +A8T
    bool a8MessageEnable;
    bool a8SuppressDelay;
    bool a8V8bisStarted;
    uint32_t a8MenuWait;     ///< ticks
    ModulationMask a8Result; ///< of the DTE's V.8 exchange in this call
};

A8State& A8();

inline void A8Reset()
{
    A8() = {.a8Originate = A8Originate::AUTOMATIC, .a8Answer = A8Answer::AUTOMATIC, .a8V8bis = A8V8bis::AUTOMATIC};
}

inline void A8ForgetCall()
{
    A8().a8V8bisStarted = false;
    A8().a8Result = Modulation::NONE;
}

/// The DTE wants to conduct V.8bis, and has not yet had its turn in this call.
inline bool A8AwaitsV8bis()
{
    return A8().a8V8bis == A8V8bis::BY_DTE && !A8().a8V8bisStarted;
}

std::span<const Command> A8Commands();
StateHandlers A8StateHandlers(CtlState state);

void A8StartV8bis();
/// The caller has heard these modem signals; answers whether they started anything.
bool A8OnAnswerTone(uint32_t signals);
/// The answering modem has waited out its delay, in which it heard these. Called on each tick until the state changes.
void A8OnCallingSignals(uint32_t signals);
/// The O command: carries on a start-up that waits for the DTE. False if none does.
bool A8ContinueCall();
