// The receive bit path: decided bytes go to nobody, the host, the J detector or the receiver of MP frames and E.
#pragma once

#include "base/hooks.h"
#include "base/modulation.h"
#include "pumps/v34/datapump/aux_block.h"
#include "pumps/v34/event.h"
#include "signal/dsp/bits.h"

/// Undoes the scrambler of the modem that talks to one of this role.
constexpr Scrambler V34DescramblerOf(Role receiver)
{
    return receiver == Role::ANSWERING ? DspDescrambleGpc : DspDescrambleGpa;
}

/// Finds frames of 17 ones and then 16-bit words, each behind a start bit, of which the last is a CRC.
struct V34FrameReceiver {
    static constexpr int MAX_VARIABLE_BYTES = 4104;
    enum class Phase : uint8_t { HUNTING, COLLECTING, AFTER_FRAME };
    enum class Header : uint8_t { FLAGS, FILTER_LENGTHS, CONSTELLATION_LENGTHS, DONE };

    // Selecting the receiver sets these for V.34. The PCM pump changes them afterwards.
    int frameLength; ///< bytes, the CRC included; unless fixed, the frame's first bit chooses it
    bool frameLengthFixed;
    bool variableLength; ///< V.92 frames, whose headers announce what follows them
    Bytes frameBuffer;   ///< empty for the built-in one
    int afterFrameSkip;  ///< fill bits behind a good frame
    int runLength;       ///< the ones that make E, or the zeros of the armed search
    bool zeroRunArmed;   ///< E is a run of zeros that comes after a good frame
    int zeroRun;

    bool eInBatch; ///< the last bytes delivered held the end of E
    Phase phase;
    int ones;
    int frameBytes;
    int wordBits; ///< of the current word, its start bit included
    int skip;
    int headerCheckpoint;
    Header headerStage;
    std::array<uint8_t, 24> builtInBuffer;
};

struct V34BitSink {
    /// May change the bytes.
    using Consumer = void (*)(V34BitSink&, Bytes);

    ByteSink hostRxSink;
    V34EventHandler eventHandler;
    Scrambler descrambler;
    uint32_t descramblerState;
    Consumer rxSink; ///< null discards

    uint64_t jWindow; ///< the newest bit on top
    V34FrameReceiver frames;

    bool auxFraming;
    V34AuxBlock auxBlock;
    int auxPosition;
    uint8_t auxAccumulator;
    int auxBitCount;
};

void V34RxInitBitSink(V34BitSink& sink, Role role, V34EventHandler eventHandler);

/// Discards bits from now on and clears every detector.
void V34RxResetBitSink(V34BitSink& sink);

inline void V34SetRxBitMode(V34BitSink& sink, ByteSink hostRxSink)
{
    sink.hostRxSink = hostRxSink;
}

inline void V34RxDiscardBits(V34BitSink& sink)
{
    sink.rxSink = nullptr;
}

void V34RxSelectDataSink(V34BitSink& sink);
void V34RxSelectFramedDataSink(V34BitSink& sink, bool auxFraming);

/// Reports J4 or J16 after four periods of either, and J_PRIME wherever it occurs.
void V34RxSelectJDetector(V34BitSink& sink);

/// Reports FRAME, E and ZEROS_AFTER_FRAME.
void V34RxSelectPatternDetector(V34BitSink& sink);

/// The detectors descramble the bytes in place; the host's come descrambled.
inline void V34RxDeliverBits(V34BitSink& sink, Bytes bytes)
{
    if (sink.rxSink)
        sink.rxSink(sink, bytes);
}

/// Takes a byte of the auxiliary channel. Reports RATE_CHANGE_FRAME.
void V34RxDeliverAuxBits(V34BitSink& sink, uint8_t byte);
