// The V.27ter pump: 4800 bit/s in eight phases at 1600 baud, or 2400 bit/s in four at 1200 baud.
#pragma once

#include "pumps/classic/baseband/demodulator.h"
#include "pumps/classic/baseband/timing_loop.h"
#include "pumps/classic/chain.h"
#include "pumps/classic/fax/alternations.h"
#include "pumps/classic/fax/segments.h"
#include "signal/framework/fax_pumps.h"

constexpr int V27_GROUP_SYMBOLS = 8;
/// The conditioning pattern less its first two symbols, which are sent with the reversals.
constexpr int V27_CONDITIONING_SYMBOLS = 1072;
constexpr int V27_ONES_SYMBOLS = 8;

/// 1 + x^-6 + x^-7, with the guard against repeating patterns (V.27ter 8).
struct V27Scrambler {
    uint16_t line; ///< newest bit on top
    int repeats;

    /// As it stands after those two symbols.
    static constexpr V27Scrambler AtConditioning() { return {0xB800, 0}; }

    void Scramble(Bytes bytes);
    void Descramble(Bytes bytes);

    /// The next group of the conditioning pattern: a set bit, counted from the lowest, for each phase reversal.
    uint8_t Conditioning();
};

enum class V27Signal { SILENCE, CARRIER, REVERSALS, MARKER, CONDITIONING, ONES, DATA };

struct V27Transmitter {
    static constexpr int PULSE_SYMBOLS = 8;

    ByteSource hostSource;
    StatusSink eventSink;
    int bitsPerSymbol;
    SegmentPlayer<V27Signal> player;
    V27Scrambler scrambler;
    int phase;

    std::array<Sample, PULSE_SYMBOLS + 2 * V27_GROUP_SYMBOLS> re, im;
    int fill;
    int shaperPhase;
    int shaperStep;
};

struct V27Receiver {
    enum class Stage { STOPPED, WAITING, CONDITIONING, DECIDING, DATA };

    ByteSink hostSink;
    PumpReporter report;
    RateMask rate;
    int bitsPerSymbol;
    uint32_t options; ///< ReceiverOption bits
    Stage stage;
    StateChain<V27Receiver> chain;

    Demodulator demodulator;
    int32_t energyAverage;
    bool carrierPresent;
    bool agcTracking;
    bool agcLocked;
    int32_t agcReference;
    int32_t deviation;
    TimingLoop timing;

    AlternationSearch reversals;
    Equaliser eq;
    int phase;
    V27Scrambler scrambler; ///< first the replica of the far one, then the descrambler

    int32_t errorAverage;
    bool quality; ///< of the latest group
    int leaks;
};

struct V27State {
    V27Transmitter tx;
    V27Receiver rx;
};

V27State& V27Pump();

/// Whether a rate word asks for 4800 bit/s rather than 2400.
constexpr bool V27At4800(RateMask rate)
{
    return rate & RateBit(4800);
}

// The start, in the order that V27Start takes them.
void V27InitTransmitter(V27Transmitter& tx, const PumpStartParameters& parameters);
void V27SetTxRate(V27Transmitter& tx, RateMask rate);
void V27InitTxShaper(V27Transmitter& tx, RateMask rate);
void V27InitRxStates(V27Receiver& rx, const PumpStartParameters& parameters);
void V27InitEqualizer(V27Receiver& rx);
void V27InitReceiver(V27Receiver& rx);
void V27SetRate(V27Receiver& rx, RateMask rate);

/// Ends the transmission once the host's last bytes are out: scrambled ones, reversals, and then nothing.
void V27StopTransmit(V27Transmitter& tx);
