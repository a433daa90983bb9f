// The network's own G.711 coder, on the 16-bit scale.
#pragma once

#include <cstdint>

namespace sim {

enum class Law { MU, A };

/// The rms value of 0 dBm0 on that scale.
constexpr double RMS_AT_0_DBM0 = 16050;

int G711Decode(Law law, uint8_t code);
uint8_t G711Encode(Law law, int linear);

/// The code of a magnitude from 0 to 127, a Ucode in the words of V.90.
uint8_t G711Code(Law law, int magnitude, bool positive);

} // namespace sim
