// The octet-synchronous framer: octets pass unchanged, with a filler when the DTE has none.
#pragma once

#include "link/framers/port.h"

namespace OctetWord {
constexpr BitField IDLE_OCTET{0, 8};
constexpr uint32_t REPEAT_LAST = Bit(8); ///< fills with the last octet sent instead
} // namespace OctetWord

struct OctetFramer {
    FramerPort port;
    uint32_t word;
    uint8_t lastOctet;
    bool underrunReported;
};

void FramerConfigureOctetSync(OctetFramer& framer, uint32_t word, const FramerPort& port);
int FramerOctetReceive(OctetFramer& framer, ConstBytes octets);
int FramerOctetTransmit(OctetFramer& framer, Bytes buffer);
bool FramerOctetHandleMessage(OctetFramer& framer, const CoreMessage& message);
