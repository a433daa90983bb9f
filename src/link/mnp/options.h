// The settings of an MNP link.
#pragma once

#include "base/types.h"

/// The option word of Message::START_DATA_LINK.
namespace MnpOption {
constexpr uint32_t LEVEL_1 = Bit(0);
constexpr uint32_t OPTIMISE = Bit(1);
constexpr uint32_t COMPRESS = Bit(2);
constexpr BitField SERVICE_CLASS{3, 2};
constexpr BitField RETRY_LIMIT{5, 2};
constexpr BitField FRAME_SIZE{7, 3};
constexpr BitField LR_TIME{12, 2};
constexpr BitField RETRANSMISSION_TIME{14, 2};
constexpr BitField INACTIVITY_TIME{16, 2};
constexpr BitField FALLBACK{18, 2};
constexpr BitField WINDOW{20, 2};
constexpr uint32_t ANSWERER = Bit(23);
constexpr BitField FALLBACK_CHARACTER{24, 8};
} // namespace MnpOption
