// The start-stop framer, with breaks and V.14's tolerance of deleted stop bits.
#pragma once

#include "link/framers/port.h"

/// The mode word holds FORMAT_DATA_BITS, FORMAT_PARITY and the stop bits less one.
constexpr BitField FORMAT_STOP_BITS{5, 2};
constexpr uint32_t FORMAT_8N1 = FORMAT_DATA_BITS.Placed(8 - MIN_DATA_BITS);

/// Break times are in 1/256 ms.
struct AsyncFramer {
    FramerPort port;
    int dataBits;
    Parity parity;
    int stopBits;
    int characterBits; ///< from the start bit to the last stop bit

    BitQueue rx;
    uint32_t lastOctets;
    int charactersSinceRepair;
    bool receivingBreak;
    int32_t rxBreakTime;

    BitQueue tx;
    bool sendingBreak;
    int32_t txBreakLeft;
};

void FramerConfigureAsync(AsyncFramer& framer, uint32_t word, const FramerPort& port);
int FramerAsyncReceive(AsyncFramer& framer, ConstBytes octets);
int FramerAsyncTransmit(AsyncFramer& framer, Bytes buffer);
void FramerAsyncBreakTimer(AsyncFramer& framer, Elapsed elapsed);

/// Takes Message::SEND_BREAK.
bool FramerAsyncHandleMessage(AsyncFramer& framer, const CoreMessage& message);
