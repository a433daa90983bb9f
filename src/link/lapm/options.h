// The settings of a LAPM link.
#pragma once

#include "base/types.h"

/// The first option word of Message::START_DATA_LINK.
namespace LapmOption {
constexpr uint32_t ANSWERER = Bit(0);
constexpr uint32_t SELECTIVE_REJECT = Bit(1);
constexpr uint32_t DETECTION = Bit(2);
constexpr uint32_t ENDLESS_ADP = Bit(3);
constexpr BitField V42BIS_DIRECTION{4, 2};
constexpr BitField RETRY_LIMIT{6, 2};
constexpr BitField WINDOW{8, 5};
constexpr BitField FRAME_SIZE{13, 3};
constexpr BitField DETECTION_TIME{16, 2};
constexpr BitField T401{18, 2};
constexpr BitField T403{20, 2};
constexpr BitField V42BIS_CODEWORDS{22, 2};
constexpr BitField V42BIS_STRING{24, 8};
} // namespace LapmOption

/// The second option word.
namespace V44Option {
constexpr uint32_t TX_LONG_HISTORY = Bit(2);
constexpr uint32_t RX_LONG_HISTORY = Bit(3);
constexpr BitField TX_CODEWORDS{4, 2};
constexpr BitField RX_CODEWORDS{6, 2};
constexpr BitField TX_STRING{8, 8};
constexpr BitField RX_STRING{16, 8};
} // namespace V44Option
