// Finds how far below its own frame a station's work reaches into the stack, in words of the width it is built for.
#pragma once

#include "sim/line/station.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

class StackGauge {
public:
    void Watch(sim::Station& station)
    {
        station.onHear = [this](Samples) { Sweep(false); };
        station.jack.onPlay = [this](ConstSamples) { Sweep(true); };
    }

    size_t deepest = 0;

private:
    /// Paints the stack before each block, or looks after it how much of the paint is gone.
    [[gnu::noinline]] void Sweep(bool measure)
    {
        constexpr auto PAINT = static_cast<uintptr_t>(0x5AA5'5AA5'5AA5'5AA5);
        constexpr size_t BYTES = 32768, OWN_FRAME_BYTES = 256;
        constexpr size_t WORDS = BYTES / sizeof(uintptr_t), OWN_FRAME_WORDS = OWN_FRAME_BYTES / sizeof(uintptr_t);
        if (!measure) {
            top = static_cast<volatile uintptr_t*>(__builtin_frame_address(0));
            std::fill(top - WORDS, top - OWN_FRAME_WORDS, PAINT);
        } else if (top) {
            const auto touched = std::find_if(top - WORDS, top, [](uintptr_t word) { return word != PAINT; });
            deepest = std::max(deepest, size_t(top - touched) * sizeof(uintptr_t));
        }
    }

    volatile uintptr_t* top = nullptr;
};
