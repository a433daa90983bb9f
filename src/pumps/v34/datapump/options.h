// The bits of the start parameters that only the V.34 data pump reads.
#pragma once

#include "signal/framework/start_parameters.h"

namespace ModeOption {
constexpr uint32_t V34_AUX_CHANNEL = Bit(13);
constexpr BitField V34_TRELLIS{14, 2};
constexpr uint32_t V34_16_POINT_TRN = Bit(16);
constexpr uint32_t V34_ASYMMETRIC = Bit(17);
constexpr uint32_t V34_NONLINEAR = Bit(18);
constexpr uint32_t V34_SHAPING = Bit(19);
constexpr uint32_t V34_PRECODING = Bit(20);
constexpr BitField V34_EQUALISER_LENGTH{23, 2};
constexpr uint32_t V34_SHORTEN_EQUALISER = Bit(25);
} // namespace ModeOption

namespace CallFunction {
constexpr uint32_t V34_AUX_FRAMING = Bit(29);
constexpr uint32_t V34_SEAMLESS = Bit(30);
} // namespace CallFunction

namespace V34ReceiverOption {
constexpr uint32_t NEAR_CANCELLER = Bit(0);
constexpr uint32_t FAR_CANCELLER = Bit(1);
/// A "main" canceller trains on to the end of phase 3, and then follows its echo by the decision error.
constexpr uint32_t MAIN_NEAR_CANCELLER = Bit(2);
constexpr uint32_t MAIN_FAR_CANCELLER = Bit(3);
constexpr uint32_t DROP_USELESS = Bit(7); ///< switches off the cancellers that do not help
constexpr uint32_t TIMING_PHASE = ReceiverOption::TRACK_TIMING;
constexpr uint32_t CARRIER_PHASE = ReceiverOption::TRACK_CARRIER;
constexpr uint32_t FAR_ECHO_PHASE = Bit(10);
constexpr uint32_t JITTER_CANCELLER = ReceiverOption::TRACK_JITTER;
/// The second order of the three loops above.
constexpr int FREQUENCY_SHIFT = 4;
constexpr uint32_t FAR_ECHO_FREQUENCY = FAR_ECHO_PHASE << FREQUENCY_SHIFT;
constexpr uint32_t NEAR_WINDOW = Bit(15);
constexpr uint32_t FAR_WINDOW = Bit(16);
constexpr uint32_t REMOVE_DC = Bit(17);
/// Whether the auxiliary channel's own gains are used, without and with seamless rate changes.
constexpr uint32_t AUX_GAINS = Bit(22);
constexpr uint32_t SEAMLESS_AUX_GAINS = Bit(31);

/// Whether both orders of a loop are on.
constexpr bool TracksFrequency(uint32_t options, uint32_t phaseOption)
{
    return options & phaseOption && options & phaseOption << FREQUENCY_SHIFT;
}
} // namespace V34ReceiverOption
