// What the receiver, the bit paths and the decoder tell the state machine that drives them.
#pragma once

#include "base/types.h"

enum class V34EventType : int32_t {
    CARRIER_LOST = 0,
    CARRIER_PRESENT = 1,
    S = 2,
    S_BAR = 3, ///< value: demodulator samples since the reversal
    RETRAIN_TONE = 4,
    SEQUENCE_STARTED = 5, ///< a queued sequence has replaced the transmit pattern
    J4 = 6,
    J16 = 7,
    J_PRIME = 8,
    FRAME = 9,       ///< bytes: a frame with a good CRC, which it still ends in; value: their number
    E = 10,          ///< value: bits of the batch that follow it; also the end of an armed run of zeros
    LINE_WORSE = 11, ///< than the data rate was chosen for
    LINE_BETTER = 12,
    CLEARDOWN_REQUEST = 13,
    RETRAIN_REQUEST = 14,
    RENEGOTIATE_REQUEST = 15,
    ECHO_OFF_REQUEST = 16,
    ECHO_ON_REQUEST = 17,
    RATE_CHANGE_FRAME = 18, ///< bytes: a seamless rate change frame
    RATE_SWITCHED = 20,     ///< the decoder has reached the new rate
    R = 21,                 ///< this and the rest occur only in the PCM modes
    R_BAR = 22,             ///< value: symbols of the block that follow it
    ZEROS_AFTER_FRAME = 23, ///< two zero bytes follow a good frame; value: bits of the batch that follow them
    RF = 24,
    RF_BAR = 25, ///< value: as for R_BAR
    FAST_EXCHANGE_REQUEST = 26,
};

struct V34Event {
    V34EventType type;
    int32_t value;
    ConstBytes bytes;
    uint32_t descramblerState; ///< with E: the state after the whole bytes that precede its end
};

using V34EventHandler = void (*)(const V34Event&);
