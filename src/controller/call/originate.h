// Making a call: dialling, call progress, and the wait for the far end's answer tone.
#pragma once

#include "controller/call/call.h"
#include "signal/tones/dialler.h"

constexpr int DIRECTORY_ENTRIES = 20;
constexpr int MAX_DIRECTORY_ENTRY = 128;
constexpr int ANSWER_TONE_CLASSES = 7;

/// T or P, then the dial characters; terminated.
using DialString = std::array<char, MAX_DIAL_STRING + 1>;

struct OriginateState {
    DialString dialString;   ///< kept between calls, for DL
    DialRequest dialRequest; ///< waits here until the line may be seized
    CtlState postDialState;

    uint32_t cpConfirmedTone;                                ///< TONE_ bits
    uint32_t cpToneFlags;                                    ///< the last Status::MODEM_SIGNAL
    std::array<int32_t, ANSWER_TONE_CLASSES> cpToneCounters; ///< ms for which each class of signal has lasted
    int32_t cpThreshold;

    /// If the shell fills any entry, only numbers that end in one of the entries can be dialled.
    std::array<std::array<char, MAX_DIRECTORY_ENTRY + 1>, DIRECTORY_ENTRIES> directory;
};

OriginateState& CtlOriginate();

/// Sets the transmit gain for DTMF.
void CtlSetDialLevel();
/// The dialler keeps to the country's timings. With `atOnce` it does not pause before dialling blind.
DialRequest CtlPrepareDialMessage(const char* dialString, bool atOnce, uint32_t options);
bool CtlStartDialler(const DialRequest& request);
/// The options for a call; `blind` dials without waiting for dial tone whatever the X level.
uint32_t CtlDialOptions(bool blind);

struct ToneCadence {
    int onMs;
    int offMs;
    int hertz;
};

constexpr ToneCadence FAX_CALLING_TONE{500, 3000, 1100};
constexpr ToneCadence DATA_CALLING_TONE{600, 1800, 1300};

inline void CtlSendCadence(const ToneCadence& tone)
{
    Dispatch(Message::START_CADENCED_TONE, tone.onMs, tone.offMs, tone.hertz);
}

void CtlResetCallProgressCounters();
void CtlCallProgressTick();
/// Sends the calling tone, if any, and listens for the answer.
void CtlStartOriginateHandshake();
/// Starts the data handshake as the caller.
void CtlOnLegacyAnswerTone();

void CtlDialPendingTick();
void CtlOriginateEvent(const StatusRecord& record);
void CtlDialOnlyEvent(const StatusRecord& record);
void CtlOriginateToneEvent(const StatusRecord& record);
