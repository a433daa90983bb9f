// The bits of the start parameters that only the PCM pump reads.
#pragma once

#include "signal/framework/start_parameters.h"

namespace PcmOption {

// In modeOptions: see ModeOption::AUTO_RETRAIN, which allows falling back, and AUTO_RENEGOTIATE, falling forward.

// In callFunction.
constexpr BitField SHAPING_BITS{16, 3}; ///< Sr; the pump manager raises it to 1 after a failed training
constexpr uint32_t INVERT_EARLY_S_BAR = Bit(19);
constexpr uint32_t FOLLOW_NOTCH = Bit(20);

// In lineOptions.
constexpr uint32_t ECHO_CANCELLER = Bit(0);
constexpr uint32_t IEEC = Bit(2);
constexpr uint32_t EQUALISER_SECOND_PASS = Bit(4);
constexpr uint32_t ECHO_DOUBLE_PASS = Bit(5);
constexpr uint32_t ECHO_CENTRE_ON_PEAK = Bit(15);
constexpr uint32_t TIMING_LOOP = Bit(8) | Bit(12); ///< both must be set
constexpr uint32_t FIRST_DIFFERENCE = Bit(20);
constexpr BitField SHORTEST_EQUALISER{23, 2};
constexpr uint32_t SHORTEN_EQUALISER = Bit(25);
constexpr uint32_t SHORTEN_IEEC = Bit(26);
constexpr uint32_t BACK_OFF_ON_LOW_SNR = Bit(28);
constexpr uint32_t LEVEL_BY_LINE_LOSS = Bit(29);
constexpr uint32_t HIGH_DESIGN_LEVEL = Bit(30);

} // namespace PcmOption
