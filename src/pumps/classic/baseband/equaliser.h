// The fractionally spaced equaliser of the V.22, V.27ter and V.29 receivers, with the carrier loop behind it.
#pragma once

#include "signal/dsp/fixed_point.h"

#include <array>

constexpr int MAX_GROUP_SYMBOLS = 16;

using GroupPoints = std::array<Complex16, MAX_GROUP_SYMBOLS>;

struct EqualiserShape {
    int tapCount;
    int tapShift;       ///< the taps' fraction bits
    int frequencyShift; ///< from the carrier loop's terms to the rate of DspRunQuadratureOscillator
    int phasorNudge;
};

struct CarrierLoop {
    Complex16 phasor; ///< Q14
    int32_t frequency;
    int32_t step;
    bool frequencyTracking;
    bool stepTracking;
    int frequencyGainShift;
    int stepGainShift;

    void Track(bool on) { frequencyTracking = stepTracking = on; }
};

/// Samples queue up in it, two per symbol, and are equalised a slice at a time: Equalise, Adapt, Advance.
struct Equaliser {
    static constexpr int MAX_TAPS = 48;

    EqualiserShape shape;
    std::array<Complex16, MAX_TAPS> allTaps;
    bool adapt;
    int stepShift;
    CarrierLoop carrier;

    std::array<Complex16, MAX_TAPS + 4 * MAX_GROUP_SYMBOLS> queue;
    int fill;
    int cursor; ///< the oldest sample under the taps

    int symbols; ///< in the present slice
    GroupPoints allOutputs, phasors;

    /// No taps, and a queue of silence under them.
    void Reset(const EqualiserShape& newShape);

    Points Taps() { return Points{allTaps}.first(shape.tapCount); }
    ConstPoints Outputs() const { return ConstPoints{allOutputs}.first(symbols); }

    /// Room for a group's samples.
    Points Extend(int count);

    /// Starts a slice if its samples are there.
    bool TakeSlice(int sliceSymbols);

    /// The samples under the taps, followed by those that the slice brings.
    ConstPoints Window() const { return ConstPoints{queue}.subspan(cursor, shape.tapCount + 2 * symbols); }

    ConstPoints Equalise();

    /// Updates the carrier loop and the taps. Returns the mean DspEnergyScaled16 of the slice's errors.
    int32_t Adapt(ConstPoints decisions);

    /// Ends the slice.
    void Advance() { cursor += 2 * symbols; }

    /// Moves every tap a step towards zero.
    void Leak();
};
