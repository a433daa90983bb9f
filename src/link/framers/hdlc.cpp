// Configuration and control of the HDLC framer.
#include "link/framers/hdlc.h"

namespace {

constexpr std::array FLAG_COUNTS{1, 2, 4, 12};
constexpr uint32_t SYNC_ACCESS_BASE =
    HdlcWord::LEADING_IDLE_OCTETS.Placed(1) | HdlcWord::EXPLICIT_END | HdlcWord::DELIVER_PIECES;

} // namespace

uint8_t HdlcIdleOctet(const HdlcFramer& framer)
{
    return framer.word & HdlcWord::IDLE_MARKS ? MARK_OCTET : FLAG_OCTET;
}

void HdlcQueueFill(HdlcTransmitter& tx, int count, uint8_t octet)
{
    tx.fillCount = count;
    tx.fillPattern = {octet, octet};
}

bool FramerConfigureHdlc(HdlcFramer& framer, uint32_t word, const FramerPort& port)
{
    if (word & HdlcWord::LONG_FCS)
        return false;
    framer.port = port;
    framer.word = word;
    framer.syncAccess = framer.transparent = false;
    framer.syncWord = 0;
    framer.rx = {.flagsToReport = FLAG_COUNTS[HdlcWord::FLAGS_TO_REPORT.Of(word)]};
    framer.tx = {};
    HdlcQueueFill(framer.tx, 1 + static_cast<int>(HdlcWord::LEADING_IDLE_OCTETS.Of(word)), HdlcIdleOctet(framer));
    return true;
}

bool FramerConfigureSyncAccess(HdlcFramer& framer, uint32_t word, const FramerPort& port)
{
    using namespace SyncAccessWord;
    if (FCS.Of(word) == LONG_FCS)
        return false;
    FramerConfigureHdlc(framer,
                        SYNC_ACCESS_BASE | (word & IDLE_MARKS ? HdlcWord::IDLE_MARKS : 0) |
                            (FCS.Of(word) == NO_FCS ? HdlcWord::UNCHECKED : 0),
                        port);
    framer.syncAccess = true;
    framer.syncWord = word;
    if (SYNC_OCTETS.Of(word))
        framer.rx.state = HdlcReceiver::State::SYNC_HUNT;
    return true;
}

bool FramerHdlcHandleMessage(HdlcFramer& framer, const CoreMessage& message)
{
    if (message.type != Message::CONTROL_FRAMER)
        return false;
    switch (message.Get<FramerControl>(1)) {
    case FramerControl::SEND_PREAMBLE:
    case FramerControl::SEND_IDLE: HdlcQueueFill(framer.tx, message.Get(2), HdlcIdleOctet(framer)); return true;
    case FramerControl::SEND_MARKS: HdlcQueueFill(framer.tx, message.Get(2), MARK_OCTET); return true;
    case FramerControl::WATCH_FOR_FLAGS: framer.rx.flagsToReport = 1; return true;
    case FramerControl::END_FRAME: framer.tx.endPending = true; return true;
    default: return false;
    }
}
