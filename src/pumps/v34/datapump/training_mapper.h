// Turns the transmit bit source's patterns into the points of a training constellation.
#pragma once

#include "pumps/v34/datapump/bit_source.h"
#include "pumps/v34/datapump/training_signals.h"

struct V34TrainingMapper {
    const V34TrainingConstellation* constellation;
    bool differential;
    uint8_t quadrant; ///< of the last symbol sent
};

/// Silence, which still takes two bits a symbol. Differential encoding goes off.
inline void V34TxInitTrainingMapper(V34TrainingMapper& mapper)
{
    mapper.constellation = &V34_SILENCE;
    mapper.differential = false;
}

/// Two bits a symbol: four points.
inline void V34TxUseTwoPointTraining(V34TrainingMapper& mapper)
{
    mapper.constellation = &V34_4_POINTS;
}

/// Four bits a symbol: sixteen points.
inline void V34TxUseFourPointTraining(V34TrainingMapper& mapper)
{
    mapper.constellation = &V34_16_POINTS;
}

/// Four bits a symbol: the twelve phases of PP.
inline void V34TxUseFourPointTrainingB(V34TrainingMapper& mapper)
{
    mapper.constellation = &V34_PP_POINTS;
}

/// Encodes the quadrant differentially, carrying on from the last symbol sent.
inline void V34TxEnableTrainingHook(V34TrainingMapper& mapper)
{
    mapper.differential = true;
}

inline void V34TxDisableTrainingHook(V34TrainingMapper& mapper)
{
    mapper.differential = false;
}

/// Fills one batch of symbols.
void V34TxMapTrainingSymbols(V34TrainingMapper& mapper, V34BitSource& source, Points symbols);
