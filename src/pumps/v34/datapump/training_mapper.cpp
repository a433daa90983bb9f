// The training-symbol mapper.
#include "pumps/v34/datapump/training_mapper.h"

void V34TxMapTrainingSymbols(V34TrainingMapper& mapper, V34BitSource& source, Points symbols)
{
    const V34TrainingConstellation& constellation = *mapper.constellation;
    std::array<uint8_t, V34_BATCH_SYMBOLS / 2> buffer;
    const Bytes bytes = std::span{buffer}.first(symbols.size() * constellation.bitsPerSymbol / 8);
    V34TxFetchBits(source, bytes);

    std::array<uint16_t, V34_BATCH_SYMBOLS> labels;
    DspUnpackBits(bytes, constellation.bitsPerSymbol, labels);
    for (size_t i = 0; i < symbols.size(); ++i) {
        mapper.quadrant = (labels[i] + (mapper.differential ? mapper.quadrant : 0)) & 3;
        symbols[i] = constellation[(labels[i] & ~3) | mapper.quadrant];
    }
}
