// Binds the framers and starts the protocols.
#include "link/data_link.h"

#include "link/framers/framers.h"
#include "link/line_rings.h"
#include "link/protocols.h"

namespace {

struct FramerHandlers {
    ByteSink receive;
    ByteSource transmit;
    TickHandler tick;
    MessageHandler control;
};

constexpr FramerHandlers NO_FRAMER{CoreReturnZero, DpFillIdleMarks, DpNoOp, CtlDeclineRequest};

constexpr FramerHandlers OCTET_FRAMER{
    [](ConstBytes octets) { return FramerOctetReceive(Framers().octet, octets); },
    [](Bytes buffer) { return FramerOctetTransmit(Framers().octet, buffer); },
    DpNoOp,
    [](CoreMessage& message) { return FramerOctetHandleMessage(Framers().octet, message); },
};

constexpr FramerHandlers ASYNC_FRAMER{
    [](ConstBytes octets) { return FramerAsyncReceive(Framers().async, octets); },
    [](Bytes buffer) { return FramerAsyncTransmit(Framers().async, buffer); },
    [](Elapsed elapsed) { FramerAsyncBreakTimer(Framers().async, elapsed); },
    [](CoreMessage& message) { return FramerAsyncHandleMessage(Framers().async, message); },
};

constexpr FramerHandlers HDLC_FRAMER{
    [](ConstBytes octets) { return FramerHdlcReceive(Framers().hdlc, octets); },
    [](Bytes buffer) { return FramerHdlcTransmit(Framers().hdlc, buffer); },
    DpNoOp,
    [](CoreMessage& message) { return FramerHdlcHandleMessage(Framers().hdlc, message); },
};

/// Puts the line rings in place of the missing ends, emptying those that come into use.
DteEnds WithRings(DteEnds ends, FramerDirection direction, bool wholeFrames)
{
    if (!ends.rxSink) {
        ends.rxSink = wholeFrames ? CorePumpPutRxFrame : CorePumpPutRxBytes;
        if (direction != FramerDirection::TRANSMIT)
            CoreResetRxRing();
    }
    if (!ends.txSource) {
        ends.txSource = wholeFrames ? CorePumpGetTxFrame : CorePumpGetTxBytes;
        if (direction != FramerDirection::RECEIVE)
            CoreResetTxRing();
    }
    return ends;
}

/// Null if the mode is unknown or its framer refuses the word.
const FramerHandlers* Configure(FramerMode mode, uint32_t word, const FramerPort& port)
{
    FramerStates& framers = Framers();
    switch (mode) {
    case FramerMode::OCTET_SYNC: FramerConfigureOctetSync(framers.octet, word, port); return &OCTET_FRAMER;
    case FramerMode::ASYNC: FramerConfigureAsync(framers.async, word, port); return &ASYNC_FRAMER;
    case FramerMode::HDLC: return FramerConfigureHdlc(framers.hdlc, word, port) ? &HDLC_FRAMER : nullptr;
    case FramerMode::SYNC_ACCESS: return FramerConfigureSyncAccess(framers.hdlc, word, port) ? &HDLC_FRAMER : nullptr;
    default: return nullptr;
    }
}

void Bind(DataLinkState& link, const FramerHandlers& framer, FramerDirection direction)
{
    if (direction != FramerDirection::RECEIVE) {
        link.txFramer = framer.transmit;
        link.txFramerTick = framer.tick;
        link.txFramerControl = framer.control;
    }
    if (direction != FramerDirection::TRANSMIT) {
        // A framer that serves both directions gets its ticks and messages once, on the transmit side.
        const FramerHandlers& rest = direction == FramerDirection::BOTH ? NO_FRAMER : framer;
        link.rxFramer = framer.receive;
        link.rxFramerTick = rest.tick;
        link.rxFramerControl = rest.control;
    }
}

bool IsFramerMode(FramerMode mode)
{
    using enum FramerMode;
    return mode == NONE || mode == OCTET_SYNC || mode == ASYNC || mode == HDLC || mode == SYNC_ACCESS;
}

bool InstallProtocol(TickHandler tick, StatusSink event, MessageHandler control)
{
    DataLinkState& link = DataLink();
    link.linkTick = tick;
    link.linkEvent = event;
    link.linkControl = control;
    return true;
}

} // namespace

void DpInitFramerSlots(StatusSink statusSink)
{
    DataLink().framerStatusSink = statusSink;
    Bind(DataLink(), NO_FRAMER, FramerDirection::BOTH);
}

bool DpSetFramer(FramerMode mode, uint32_t word, FramerDirection direction, DteEnds ends)
{
    DataLinkState& link = DataLink();
    Report(link.framerStatusSink, Status::FRAMER_MODE, mode);
    const FramerHandlers* framer = &NO_FRAMER;
    if (mode != FramerMode::NONE) {
        ends = WithRings(ends, direction, mode == FramerMode::HDLC);
        framer = Configure(mode, word, {ends.rxSink, ends.txSource, link.framerStatusSink});
    }
    if (framer)
        Bind(link, *framer, direction);
    return framer;
}

bool DpStartDataLink(LinkMode mode, const LinkWords& words, DteEnds ends, StatusSink statusSink)
{
    DataLink().linkStatusSink = statusSink;
    InstallProtocol(DpNoOp, DpNoOp, CtlDeclineRequest);

    if (const FramerMode framer{Raw(mode)}; IsFramerMode(framer))
        return DpSetFramer(framer, words[0], FramerDirection::BOTH, ends);

    ends = WithRings(ends, FramerDirection::BOTH, false);
    if (mode == LinkMode::LAPM)
        return LapmStart(words, ends) && InstallProtocol(LapmTick, LapmOnPumpEvent, LapmHandleControlMessage);
    return mode == LinkMode::MNP && MnpStart(words, ends) && InstallProtocol(MnpTick, MnpOnPumpEvent, MnpHandleMessage);
}

bool DpStartDataLink(const CoreMessage& message, StatusSink statusSink)
{
    LinkWords words;
    for (int i = 0; i < Count(words); ++i)
        words[i] = message.Get<uint32_t>(2 + i);
    return DpStartDataLink(message.Get<LinkMode>(1), words, {message.Get<ByteSink>(7), message.Get<ByteSource>(8)},
                           statusSink);
}

int DpDeliverRxOctets(ConstBytes octets)
{
    DataLink().rxFramer(octets);
    return Count(octets);
}

int DpFetchTxOctets(Bytes buffer)
{
    return DataLink().txFramer(buffer);
}

int DpFillIdleMarks(Bytes buffer)
{
    std::ranges::fill(buffer, MARK_OCTET);
    return Count(buffer);
}

void DpFramerTick(Elapsed elapsed)
{
    DataLink().rxFramerTick(elapsed);
    DataLink().txFramerTick(elapsed);
}

void DpLinkTick(Elapsed elapsed)
{
    DataLink().linkTick(elapsed);
}

bool DpFramerHandleMessage(CoreMessage& message)
{
    if (message.type == Message::SET_FRAMER) {
        const auto mode = message.Get<FramerMode>(1);
        DpSetFramer(mode, message.Get<uint32_t>(2), message.Get<FramerDirection>(3),
                    {message.Get<ByteSink>(6), message.Get<ByteSource>(7)});
        if (IsFramerMode(mode))
            return true;
    }
    return DataLink().txFramerControl(message) || DataLink().rxFramerControl(message);
}

bool DpLinkHandleMessage(CoreMessage& message)
{
    return DataLink().linkControl(message);
}

void DpForwardPumpEvent(PumpEvent& event)
{
    DataLink().linkEvent(event);
    DataLink().linkStatusSink(event);
}

void DpReportLinkBreak(BreakType type, int32_t ms)
{
    Report(DataLink().linkStatusSink, Status::BREAK, type, ms);
}
