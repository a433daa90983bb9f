// What stands behind a pump's octets: a framer for each direction and, above them, the error-control protocol.
#pragma once

#include "base/hooks.h"
#include "base/status.h"

enum class FramerMode : int32_t { NONE = 0, OCTET_SYNC = 1, ASYNC = 2, HDLC = 4, SYNC_ACCESS = 64 };
enum class FramerDirection : int32_t { TRANSMIT = 0, RECEIVE = 1, BOTH = 2 };

/// A protocol, or a bare framer under the number of its FramerMode.
enum class LinkMode : int32_t { NONE = 0, OCTET_SYNC = 1, ASYNC = 2, HDLC = 4, LAPM = 8, MNP = 16, SYNC_ACCESS = 64 };

/// The DTE's side of a framer or protocol. A null end stands for the line ring of its direction, which is then emptied.
struct DteEnds {
    ByteSink rxSink;
    ByteSource txSource;
};

/// Words 2 to 6 of Message::START_DATA_LINK. A bare framer takes the first as its mode word.
using LinkWords = std::array<uint32_t, 5>;

using TickHandler = void (*)(Elapsed);

struct DataLinkState {
    StatusSink framerStatusSink;
    ByteSink rxFramer;
    ByteSource txFramer;
    TickHandler rxFramerTick;
    TickHandler txFramerTick;
    MessageHandler rxFramerControl;
    MessageHandler txFramerControl;

    StatusSink linkStatusSink;
    TickHandler linkTick;
    StatusSink linkEvent;
    MessageHandler linkControl;
};

DataLinkState& DataLink();

/// Leaves no framer: what is received is dropped, and marks are sent.
void DpInitFramerSlots(StatusSink statusSink);

/// What Message::SET_FRAMER does. False, with no slot changed, for an unknown mode or a word that the framer refuses.
/// A framer may be set anew from inside its own sink or source.
bool DpSetFramer(FramerMode mode, uint32_t word, FramerDirection direction, DteEnds ends = {});

/// What Message::START_DATA_LINK does.
bool DpStartDataLink(LinkMode mode, const LinkWords& words, DteEnds ends, StatusSink statusSink);
bool DpStartDataLink(const CoreMessage& message, StatusSink statusSink);

/// The pump's sink and source. Both answer the length of the span.
int DpDeliverRxOctets(ConstBytes octets);
int DpFetchTxOctets(Bytes buffer);
int DpFillIdleMarks(Bytes buffer);

void DpFramerTick(Elapsed elapsed);
void DpLinkTick(Elapsed elapsed);
bool DpFramerHandleMessage(CoreMessage& message);
bool DpLinkHandleMessage(CoreMessage& message);

/// The event sink of every pump: the protocol sees each event before the status sink does.
void DpForwardPumpEvent(PumpEvent& event);

constexpr uint32_t LINK_HDLC_WORD = 0x7F; ///< the protocols open their HDLC framing with 63 flags

void DpReportLinkBreak(BreakType type, int32_t ms);

/// Whether the far end has been heard running LAPM on the link that was started last, and has not refused it. Its
/// frames would then reach the DTE as data, were the call to go on without error control.
bool LapmHeardFarEnd();
