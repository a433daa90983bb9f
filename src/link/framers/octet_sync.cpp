// The octet-synchronous framer.
#include "link/framers/octet_sync.h"

#include <utility>

namespace {

uint8_t IdleOctet(uint32_t word)
{
    return static_cast<uint8_t>(OctetWord::IDLE_OCTET.Of(word));
}

} // namespace

void FramerConfigureOctetSync(OctetFramer& framer, uint32_t word, const FramerPort& port)
{
    framer = {.port = port, .word = word, .lastOctet = IdleOctet(word), .underrunReported = true};
}

int FramerOctetReceive(OctetFramer& framer, ConstBytes octets)
{
    return framer.port.rxSink(octets);
}

int FramerOctetTransmit(OctetFramer& framer, Bytes buffer)
{
    const int given = framer.port.txSource(buffer);
    if (given > 0) {
        framer.lastOctet = buffer[given - 1];
        framer.underrunReported = false;
    }
    std::ranges::fill(buffer.subspan(given),
                      framer.word & OctetWord::REPEAT_LAST ? framer.lastOctet : IdleOctet(framer.word));
    if (given < Count(buffer) && !std::exchange(framer.underrunReported, true))
        framer.port.Tell(FramingEvent::TX_UNDERRUN);
    return Count(buffer);
}

bool FramerOctetHandleMessage(OctetFramer& framer, const CoreMessage& message)
{
    if (message.type != Message::CONTROL_FRAMER || message.Get<FramerControl>(1) != FramerControl::SET_OCTET_WORD)
        return false;
    framer.word = message.Get<uint32_t>(2);
    return true;
}
