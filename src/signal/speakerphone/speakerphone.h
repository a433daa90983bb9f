// The speakerphone: joins the line to the host's speaker and microphone, and cancels the echo of each.
#pragma once

#include "base/hooks.h"
#include "base/status.h"
#include "signal/speakerphone/echo.h"

constexpr int SPK_MAX_RING = 2304;

/// Bridges the line's clock and the sound card's.
struct SpkRing {
    std::array<Sample, SPK_MAX_RING> samples;
    int size;
    int writeIndex;
    int readIndex;
};

/// Cleans what one side hears, the line or the microphone, of the echo of what was sent to that side.
struct SpkSide {
    std::array<Sample, SPK_MAX_DELAY + SPK_WINDOW + SPK_ACOUSTIC_FRAME> sent;
    int delay;
    int gain; ///< sixteenths

    SpkFirHistory inputFilter;
    SpkAgcState agc;
    SpkDoubleTalkState doubleTalk;
    int32_t coherencePeak;
    bool hearsEcho;
    std::array<int32_t, SPK_MAX_ECHO_TAPS> taps;
    int32_t limiterPower;
    int32_t rampGain;
    SpkFirHistory outputFilter;
    SpkRing output; ///< towards the other side
};

struct SpeakerphoneState {
    StatusSink statusSink; ///< null until a set-up has succeeded
    std::array<SpkSide, 2> sides;
    SpkGate gate;
    SpkDelayProbeState probe;
    int spkAcousticMinDelay;
    std::array<Sample, MAX_BLOCK_SAMPLES> lineBlock;
    std::array<Sample, SPK_ACOUSTIC_FRAME> microphoneBlock;
};

SpeakerphoneState& Speakerphone();

/// All in samples.
struct SpkSetUp {
    int32_t codecDelay;
    int32_t knownAcousticDelay; ///< beyond the least; 0 to have it measured
    int32_t leastAcousticDelay;
    int32_t microphoneRing;
    int32_t speakerRing;
};

/// False, with nothing changed, for a delay outside the histories or a ring too small to have a middle.
bool SpkStart(const SpkSetUp& setUp, StatusSink statusSink);
/// Starts the call-progress detector and silences the tone generator. False without a set-up.
bool SpkResume();

void SpkLineRxHook(Samples block);
void SpkLineTxHook(Samples block);
bool SpkHandleMessage(CoreMessage& message);

/// Each moves one frame of 16-bit samples, or as much of one as the host has room for.
int SpkHostMicIn(ConstBytes audio);
int SpkHostSpeakerOut(Bytes audio);
