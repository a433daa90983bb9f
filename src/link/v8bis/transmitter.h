// The V.8bis transmitter: a short queue of tones, pauses and V.21 frames, at 7200 Hz.
#pragma once

#include "base/modulation.h"
#include "link/v8bis/message.h"

constexpr int32_t V8bisMs(int32_t ms)
{
    return ms * FRAME_RATE_HZ / 1000;
}

/// The initiating station has the tones and the V.21 channel of Role::CALLING, whichever end made the call.
constexpr Role V8BIS_INITIATING = Role::CALLING;
constexpr Role V8BIS_RESPONDING = Role::ANSWERING;

enum class V8bisSignal : uint8_t { ES, MRE, MRD, MRD_LOW, CRE_LOW, CRE, CRD };

/// Fills the front of the block and answers how much. Less than all of it ends the signal.
using V8bisExtraHook = int (*)(Samples);

struct V8bisSegment {
    enum class Kind : uint8_t { TONES, OCTETS, EXTRA };

    Kind kind;
    int32_t length; ///< samples or octets
    std::array<int32_t, 2> hertz;
    int32_t peak;
    /// The longest frame with all of its inserted zeros, its preamble and its flags.
    std::array<uint8_t, 136> octets;
    int tailOnes; ///< that fill the last octet
};

struct V8bisTransmitter {
    std::array<V8bisSegment, 6> queue; ///< the first is being sent
    int queued;
    int32_t progress;
    bool octetsRanOut;
    bool padding;        ///< the FSK transmitter is sending ones after the octets of the last segment
    int onesAfterOctets; ///< the ones with which those octets ended
    V8bisExtraHook extraHook;

    bool Busy() const { return queued > 0; }
    void Stop() { queued = progress = 0; }
    /// The FSK transmitter starts afresh.
    void Restart() { padding = false; }
};

void V8bisSendSignal(V8bisTransmitter& tx, V8bisSignal signal, Role role);
void V8bisSendPause(V8bisTransmitter& tx, int32_t samples);
void V8bisSendExtra(V8bisTransmitter& tx);
void V8bisFrameHdlc(V8bisTransmitter& tx, const V8bisFrame& frame, bool preamble);

/// Fills a frame; the FSK modulator must have V8bisTakeOctet behind its source.
void V8bisRender(V8bisTransmitter& tx, Samples frame);
uint8_t V8bisTakeOctet(V8bisTransmitter& tx);
