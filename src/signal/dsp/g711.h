// G.711 companding between 16-bit samples and PCM codewords.
#pragma once

#include "base/types.h"

enum class G711Law : uint8_t { MU_LAW = 0, A_LAW = 1 };

/// The codeword of x >> 2 (mu-law) or x >> 3 (A-law); magnitudes beyond the law's range are clipped.
uint8_t DspEncodeG711(G711Law law, Sample x);
void DspEncodeG711(G711Law law, ConstSamples x, Bytes out);

/// The level of a codeword, on the 16-bit scale.
Sample DspDecodeG711(G711Law law, uint8_t code);
void DspDecodeG711(G711Law law, ConstBytes codes, Samples out);
