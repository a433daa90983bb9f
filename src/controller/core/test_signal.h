// The wide-band test signal of the %T command: scrambled ones as two levels.
#pragma once

#include "base/types.h"

struct TestSignalState {
    uint32_t scrambler;
};

TestSignalState& TestSignal();

void CoreTxScrambledOnes(Samples block);
