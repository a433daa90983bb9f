// What the receiver takes each symbol to have been before data mode: a known signal, or the nearest training point.
#pragma once

#include "pumps/v34/datapump/bit_sink.h"
#include "pumps/v34/receive/equaliser.h"

enum class V34DecisionDevice : uint8_t {
    NONE,
    PP_REFERENCE,
    TRN_REFERENCE,
    FOUR_POINTS, ///< this and the next hand their differentially decoded bits to the bit sink
    SIXTEEN_POINTS,
    SIXTEEN_POINT_RINGS, ///< decides only the points on the diagonals, which it can at any carrier phase
    DATA,                ///< the data-mode decoder
};

struct V34TrainingDecisions {
    V34DecisionDevice device;
    Scrambler trnScrambler; ///< the far modem's
    uint32_t trnState;
    int ppIndex;
    int quadrant; ///< of the last symbol
};

/// No device yet; the TRN reference will be that of the modem which talks to one of this role.
void V34RxInitTrainingReference(V34TrainingDecisions& training, Role role);

/// A reference starts with the first symbol of its signal.
inline void V34RxUseDecisionDevice(V34TrainingDecisions& training, V34DecisionDevice device)
{
    training = {.device = device, .trnScrambler = training.trnScrambler, .quadrant = training.quadrant};
}

void V34RxDecideTraining(V34TrainingDecisions& training, V34BitSink& sink, const V34Batch& symbols,
                         V34Batch& decisions);
