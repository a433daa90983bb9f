// The transmit bit path: a repeated pattern with a sequence queued behind it, or the host's data. Bits go LSB first.
#pragma once

#include "base/hooks.h"
#include "base/modulation.h"
#include "pumps/v34/datapump/aux_block.h"
#include "pumps/v34/event.h"
#include "signal/dsp/bits.h"

/// The polynomial with which a modem of that role transmits.
constexpr Scrambler V34ScramblerOf(Role sender)
{
    return sender == Role::ANSWERING ? DspScrambleGpa : DspScrambleGpc;
}

struct V34BitSource {
    static constexpr int MAX_PATTERN_BYTES = 341;

    ByteSource hostTxSource;
    V34EventHandler eventHandler;
    Scrambler scrambler;
    uint32_t scramblerState;
    bool scrambleOn; ///< for the pattern; the encoder scrambles the host's data itself
    bool sendsData;

    std::array<uint8_t, MAX_PATTERN_BYTES> pattern;
    int patternBits;
    int patternPosition;

    std::array<uint8_t, MAX_PATTERN_BYTES> queuedSequence;
    int queuedBits;     ///< 0 for none
    bool queuedAligned; ///< it waits until it will end with a fetch

    bool auxFraming;
    V34AuxBlock auxBlock;
    int auxPosition;
    int auxBlockCounter;
    uint8_t auxAccumulator; ///< data bits left over from the last block
    int auxBitCount;
};

/// The handler is told SEQUENCE_STARTED.
void V34TxInitBitSource(V34BitSource& source, Role role, V34EventHandler eventHandler);

/// Back to a pattern of unscrambled ones with nothing queued.
void V34TxResetBitSource(V34BitSource& source);

inline void V34SetTxBitMode(V34BitSource& source, ByteSource hostTxSource)
{
    source.hostTxSource = hostTxSource;
}

/// Starts repeating `bits` bits at once and empties the queue.
void V34TxLoadPattern(V34BitSource& source, int bits, ConstBytes pattern);
/// The same for a pattern of 16 bits.
void V34TxLoadPattern(V34BitSource& source, uint16_t pattern);

/// The sequence becomes the pattern at the end of a period. In data mode it is sent on the framed auxiliary channel.
void V34TxQueueSequence(V34BitSource& source, int bits, ConstBytes sequence);
/// The same, but only where the sequence will end with a fetch, so that other symbols can follow it at once.
void V34TxQueueSequenceAligned(V34BitSource& source, int bits, ConstBytes sequence);

/// Scrambles the pattern from a state of zero.
inline void V34TxEnableScrambler(V34BitSource& source)
{
    source.scramblerState = 0;
    source.scrambleOn = true;
}

inline void V34TxDisableScrambler(V34BitSource& source)
{
    source.scrambleOn = false;
}

inline void V34TxSelectPatternSource(V34BitSource& source)
{
    source.sendsData = false;
}

void V34TxSelectDataSource(V34BitSource& source, bool auxFraming);

/// Fills all of `bytes`.
void V34TxFetchBits(V34BitSource& source, Bytes bytes);

/// The next byte of the auxiliary channel.
uint8_t V34TxFetchAuxBits(V34BitSource& source);
