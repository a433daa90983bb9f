// The dialler: turns a dial string into tones, pulse requests, flashes and waits. It has no timer of its own: every
// wait is a silent request to the tone generator, while the call-progress detector listens.
#pragma once

#include "base/message.h"
#include "base/status.h"
#include "signal/tones/call_progress.h"

namespace DialOption {
constexpr uint32_t TONE = Bit(0); ///< starts in tone mode, and allows T
constexpr uint32_t PULSE_ALLOWED = Bit(1);
constexpr uint32_t MIXED_MODES = Bit(2); ///< allows P and T after the first digit
constexpr uint32_t BLIND = Bit(3);
constexpr BitField PULSE_NUMBERING{4, 2};
constexpr uint32_t W_IS_PAUSE = Bit(6);
constexpr uint32_t COMMA_AWAITS_DIAL_TONE = Bit(7);
constexpr uint32_t FLASH_IN_PULSE_MODE = Bit(8);
constexpr uint32_t NO_LETTERS = Bit(9);
constexpr uint32_t DIAL_TONE_ENDS_BLIND_WAIT = Bit(10);
} // namespace DialOption

/// How many pulses the digit n gives.
enum class PulseNumbering : uint32_t { N, N_PLUS_ONE, TEN_MINUS_N };

/// The words of Message::DIAL. A time or level of 0 stands for its default; levels are the tone generator's.
struct DialRequest {
    const char* dialString;
    int32_t pulseBreakMs;
    int32_t pulseMakeMs;
    int32_t pulseDigitGapMs;
    int32_t dtmfOnMs;
    int32_t dtmfOffMs;
    int32_t dtmfLowLevel;
    int32_t dtmfHighLevel;
    int32_t flashMs;
    int32_t commaMs;
    int32_t dialToneWaitMs;
    int32_t blindWaitMs;
    uint32_t dialOptions;  ///< DialOption bits
    uint32_t detectorMode; ///< CpdMode bits
    CpdClassifier toneClassifier;
    CpdClassifier customClassifier;
    void (*hookCallback)(int32_t state); ///< works the hook for a flash; null to have Status::HOOK_STATE reported
};

CoreMessage DialMessage(const DialRequest& request);
DialRequest DialRequestOf(const CoreMessage& message);

constexpr int MAX_DIAL_STRING = 127;

struct DiallerState {
    using Step = void (*)(DiallerState&);

    DialRequest request;
    std::array<char, MAX_DIAL_STRING + 1> dialString;
    int dialCursor;
    StatusSink dialStatusSink;
    Step nextStep; ///< runs on every event

    bool waitOver;     ///< the event at hand is the generator's
    bool tonesChanged; ///< the event at hand is a new tone bitmap
    uint32_t toneBitmap;
    char lastDtmf;
    bool dialToneConfirmed;

    bool toneMode;
    bool digitsDialled;
    bool digitSinceWait;
};

DiallerState& Dialler();

/// Starts dialling, which ends with a Status::DIALLING of COMPLETED, NO_DIAL_TONE or NO_BONG. The caller then installs
/// ToneGenRenderBlock, CpdAnalyzeBlock and DialHandleMessage. False for an empty string.
bool DialStart(const DialRequest& request, StatusSink statusSink);

bool DialHandleMessage(CoreMessage& message);

/// One digit, or the gap after it, outside dialling. False for a character that is not on the keypad.
bool DialSendDtmfDigit(char character, StatusSink done);
void DialSendPause(StatusSink done);
