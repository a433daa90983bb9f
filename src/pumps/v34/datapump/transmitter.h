// The V.34 transmitter, which also sends the V.90 upstream: symbols, carrier, pulse shaping and pre-emphasis.
#pragma once

#include "pumps/v34/datapump/encoder.h"
#include "pumps/v34/datapump/training_mapper.h"

/// Runs before each batch of symbols is made, and may change what that batch carries.
using V34TxTickHandler = void (*)(int symbols);

struct V34Transmitter {
    static constexpr int PULSE_SYMBOLS = 16;
    static constexpr int MIN_BUFFERED_SYMBOLS = 47;
    static constexpr int PRE_EMPHASIS_TAPS = 32;
    static constexpr int MAX_PHASOR_PERIOD = 240;

    V34BitSource bits;
    V34TrainingMapper mapper;
    V34Encoder encoder;
    bool dataMode; ///< the symbols come from the encoder, and not from the mapper
    V34TxTickHandler txTick;

    /// They move the carrier from the modulator's 2000 Hz to its place.
    std::array<Complex16, MAX_PHASOR_PERIOD + V34_BATCH_SYMBOLS> carrierPhasors;
    int phasorIndex;
    int phasorPeriod;

    /// The real and the imaginary parts of the symbols that wait for the modulator.
    std::array<Sample, MIN_BUFFERED_SYMBOLS + V34_BATCH_SYMBOLS> symbolParts[2];
    int symbolFill;

    bool modulatorRunning; ///< the symbol clock runs on without it
    ConstSamples interpolationTable;
    int interpolationPosition;
    int interpolationStep;
    unsigned quarterTurns; ///< of the 2000-Hz carrier

    bool outputEnabled;
    std::array<Sample, PRE_EMPHASIS_TAPS> preemphasisTaps;
    std::array<Sample, PRE_EMPHASIS_TAPS + BLOCK_SAMPLES> lineHistory;
};

/// Starts the modulator, for a codec at 8000 Hz.
void V34TxSetSymbolRate(V34Transmitter& tx, int symbolRateIndex, bool highCarrier, V34TxTickHandler tick);

/// Loads a pre-emphasis filter and opens the output. `powerAdjust` is in 1/16 dB and not above 0.
void V34TxSetPreemphasis(V34Transmitter& tx, int symbolRateIndex, bool highCarrier, int filterIndex, int powerAdjust);

inline void V34TxEnableModulator(V34Transmitter& tx)
{
    tx.modulatorRunning = true;
}

inline void V34TxDisableModulator(V34Transmitter& tx)
{
    tx.modulatorRunning = false;
}

/// Takes the symbols from the training mapper, which starts out silent.
inline void V34TxSelectTrainingSymbols(V34Transmitter& tx)
{
    tx.dataMode = false;
    V34TxInitTrainingMapper(tx.mapper);
}

/// Takes the symbols from the encoder.
inline void V34SetDataBitHandler(V34Transmitter& tx)
{
    tx.dataMode = true;
}

/// Modulates `count` samples, at most BLOCK_SAMPLES. They are the echo cancellers' reference.
ConstSamples V34TxRenderBlock(V34Transmitter& tx, int count);

/// Turns the samples just rendered into as many for the line.
void V34TxApplyPreemphasis(V34Transmitter& tx, Samples out);
