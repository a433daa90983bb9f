// The V.22 and V.22bis transmitter.
#pragma once

#include "base/hooks.h"
#include "base/modulation.h"
#include "pumps/classic/baseband/modulator.h"
#include "pumps/classic/v22/coding.h"

/// Those without a rate in their name keep the one in use.
enum class V22TxState {
    SILENT,
    USB1,
    S1,
    SB1_1200,
    SB1_2400,
    DATA_1200,
    DATA_2400,
    ALTERNATIONS_1200,
    UNSCRAMBLED_ONES,
    ALTERNATIONS,
    SCRAMBLED_ONES,
    DATA,
    LOOP_BACK,
    PAUSE, ///< the line falls silent, but the coders run on
};

/// The received bytes on their way back in a remote digital loop.
struct V22LoopRing {
    std::array<uint8_t, 32> bytes;
    unsigned read, written;

    void Put(ConstBytes received)
    {
        for (const uint8_t byte : received)
            bytes[written++ % bytes.size()] = byte;
    }
};

struct V22Transmitter {
    enum class Source { PATTERN, HOST, LOOP_RING };

    V22TxState state;
    Source source;
    uint8_t pattern;
    ByteSource hostSource;
    V22LoopRing loopRing;

    int bitsPerSymbol;
    V22Scrambler scrambler;
    int quadrant;

    bool highChannel;
    Modulator<V22_SYMBOL_SAMPLES, 5> modulator;
    Complex16 guardPhasor, guardRotation; ///< Q14
    int guardAmplitude;                   ///< 0 for no guard tone
    bool muted;                           ///< the gain is 0 rather than unity
};

constexpr uint8_t V22_ALTERNATIONS = 0x55;

void V22SelectTxCarrier(V22Transmitter& tx, Role role);
void V22SetGuard1800(V22Transmitter& tx);
void V22SetGuard550(V22Transmitter& tx);
void V22SetTxState(V22Transmitter& tx, V22TxState state);

/// Makes the frame of the next V22_GROUP_SYMBOLS.
void V22TransmitGroup(V22Transmitter& tx, Samples frame);
