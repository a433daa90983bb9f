// Acts on each LAPM frame that arrives, and hands the data on in order.
#include "base/core.h"
#include "link/lapm/link_state.h"

#include <utility>

namespace {

constexpr int UNNUMBERED_HEADER_OCTETS = 2;
constexpr int FRMR_FIELD_OCTETS = 5;
constexpr uint16_t REJ_SUPPRESSED = 0x3;

struct UnnumberedFrame {
    bool command;
    bool pollOrFinal;
    ConstBytes field;
};

int Ahead(int number, int base)
{
    return (number - base) & (LAPM_MODULUS - 1);
}

void MarkAllForRetransmission(LapmState& l)
{
    LapmSequence& s = l.sequence;
    for (int offset = 0; offset < s.Outstanding(); ++offset) {
        s.tx.At(offset).marked = true;
        LapmStartTimer(l, SHORT_FRAMES_TIMER);
    }
}

/// False if the number acknowledges a frame that was never sent.
bool LapmProcessAck(LapmState& l, int number)
{
    LapmSequence& s = l.sequence;
    const int acknowledged = Ahead(number, s.ackState);
    if (acknowledged > s.Outstanding())
        return false;
    for (int i = 0; i < acknowledged; ++i)
        s.tx.Advance();
    s.ackState = static_cast<uint8_t>(number);
    s.peerHeard = true;
    // Only progress may put T401 off, or a talkative peer would keep a lost frame from ever being missed.
    if (acknowledged > 0 || s.Outstanding() == 0)
        LapmWatchPeer(l);
    if (s.Outstanding() == 0 && std::exchange(l.breakWaiting, false))
        LapmRequestCommand(l, LapmFrame::BREAK);
    return true;
}

void OweFinal(LapmState& l)
{
    l.finalOwed = true;
    l.responseEvents |= LapmFrame::SUPERVISORY;
}

/// Whether a frame behind a gap may wait for the gap to be filled.
bool FollowsOn(LapmState& l, int offset)
{
    return l.negotiated.selectiveReject || offset == 0 || l.sequence.rx.At(offset - 1).held;
}

bool TakeInformation(LapmState& l, ConstBytes frame)
{
    LapmSequence& s = l.sequence;
    const ConstBytes field = frame.subspan(LAPM_HEADER_OCTETS);
    if (Count(field) > s.rx.frameOctets || !LapmProcessAck(l, frame[2] >> 1))
        return false;
    if (frame[2] & 1)
        OweFinal(l);

    const int offset = Ahead(frame[1] >> 1, s.receiveState);
    if (offset >= s.rx.size)
        return true;
    ++l.framesReceived;
    if (!FollowsOn(l, offset)) {
        if (!s.rejSent && (Core().rejControl & REJ_SUPPRESSED) != REJ_SUPPRESSED) {
            s.rejSent = s.rejPending = true;
            l.responseEvents |= LapmFrame::SUPERVISORY;
        }
    } else if (!s.rx.At(offset).held) {
        s.rx.At(offset) = {static_cast<uint16_t>(field.size()), true};
        std::ranges::copy(field, l.Field(s.rx, offset).begin());
        LapmDeliverInOrder(l);
    }
    return true;
}

bool TakeSelectiveReject(LapmState& l, int number)
{
    LapmSequence& s = l.sequence;
    if (const int offset = Ahead(number, s.ackState); offset < s.Outstanding()) {
        s.tx.At(offset).marked = true;
        LapmStartTimer(l, SHORT_FRAMES_TIMER);
    }
    return true;
}

bool TakeSupervisory(LapmState& l, bool command, ConstBytes frame)
{
    const LapmControl control{frame[1]};
    const int number = frame[2] >> 1;
    if (Count(frame) != LAPM_HEADER_OCTETS || control > LapmControl::SREJ)
        return false;
    if (control == LapmControl::SREJ)
        return TakeSelectiveReject(l, number);
    if (!LapmProcessAck(l, number))
        return false;

    const bool pollOrFinal = frame[2] & 1;
    const bool wasBusy = std::exchange(l.sequence.peerBusy, control == LapmControl::RNR);
    const bool pollAnswered = !command && pollOrFinal && l.commandEvents & LapmFrame::SUPERVISORY;
    if (command && pollOrFinal)
        OweFinal(l);
    if (control == LapmControl::REJ || pollAnswered)
        MarkAllForRetransmission(l);
    if (pollAnswered)
        LapmCommandDone(l, LapmFrame::SUPERVISORY);
    else if (wasBusy && !l.sequence.peerBusy)
        LapmWatchPeer(l);
    return true;
}

bool TakeSabme(LapmState& l, const UnnumberedFrame& frame)
{
    l.unnumberedFinalOwed = frame.pollOrFinal;
    if (l.linkUp && l.sequence.peerHeard) {
        LapmLinkDown(l, DisconnectReason::PROTOCOL_ERROR, LapmFrame::DM);
    } else if (l.linkUp) {
        // Our UA was lost, and with it whatever we have sent since.
        l.responseEvents |= LapmFrame::UA;
        MarkAllForRetransmission(l);
    } else {
        if (!(l.commandEvents & LapmFrame::DISC))
            LapmLinkUp(l);
        l.responseEvents |= l.linkUp ? LapmFrame::UA : LapmFrame::DM;
    }
    return true;
}

bool TakeUa(LapmState& l, const UnnumberedFrame& frame)
{
    if (!frame.pollOrFinal)
        return true;
    if (l.commandEvents & LapmFrame::DISC) {
        LapmLinkDown(l, DisconnectReason::LOCAL_REQUEST);
    } else if (l.commandEvents & LapmFrame::SABME) {
        LapmCommandDone(l, LapmFrame::SABME);
        // Until the XID is answered we cannot know whether the peer compresses. The peer answers in the order it
        // heard, so a UA with no XID answer before it means that answer, or our XID, was lost: it goes again now.
        l.awaitingXid = l.commandEvents & LapmFrame::XID;
        if (l.awaitingXid)
            l.commandSendMask |= LapmFrame::XID;
        if (!l.awaitingXid && !l.linkUp)
            LapmLinkUp(l);
    }
    return true;
}

bool TakeDisc(LapmState& l, const UnnumberedFrame& frame)
{
    l.unnumberedFinalOwed = frame.pollOrFinal;
    if (l.linkUp)
        LapmLinkDown(l, DisconnectReason::REMOTE_REQUEST, LapmFrame::UA);
    else
        l.responseEvents |= LapmFrame::DM;
    return true;
}

bool TakeDm(LapmState& l, const UnnumberedFrame& frame)
{
    if (l.linkUp) {
        if (!frame.pollOrFinal || l.commandEvents)
            LapmLinkDown(l, DisconnectReason::PROTOCOL_ERROR);
    } else if (frame.pollOrFinal && l.commandEvents & LapmFrame::DISC) {
        LapmLinkDown(l, DisconnectReason::LOCAL_REQUEST);
    } else if (frame.pollOrFinal && l.commandEvents & LapmFrame::SABME) {
        l.farEndRefused = true;
        LapmLinkDown(l, DisconnectReason::CONNECTION_FAILED);
    }
    return true;
}

/// On a running link the answer repeats what is in force.
bool TakeXidCommand(LapmState& l, ConstBytes field)
{
    if (!l.linkUp) {
        LapmParseXid(field, XidRole::RESPONDER, l.received);
        const LapmXidParams choice = LapmNegotiate(l.proposed, l.received);
        if (!LapmAcceptable(choice, l.proposed))
            return false;
        l.negotiated = choice;
    }
    l.responseEvents |= LapmFrame::XID;
    return true;
}

/// The answerer's values stand, as far as they lie within what was offered.
void TakeXidResponse(LapmState& l, ConstBytes field)
{
    LapmParseXid(field, XidRole::INITIATOR, l.received);
    const LapmXidParams settled = LapmNarrowAnswer(l.proposed, l.received);
    if (!LapmAcceptable(settled, l.proposed))
        return LapmAbandon(l, DisconnectReason::PROTOCOL_ERROR);
    LapmCommandDone(l, LapmFrame::XID);
    if (l.linkUp)
        return;
    l.negotiated = settled;
    if (l.awaitingXid)
        LapmLinkUp(l);
}

bool LapmHandleXid(LapmState& l, const UnnumberedFrame& frame)
{
    PcmNoteXidExchange();
    if (frame.command)
        return TakeXidCommand(l, frame.field);
    if (l.commandEvents & LapmFrame::XID)
        TakeXidResponse(l, frame.field);
    return true;
}

bool TakeTest(LapmState& l, const UnnumberedFrame& frame)
{
    if (frame.field.empty() || Count(frame.field) > l.negotiated.n401Rx)
        return false;
    if (!l.linkUp || !l.negotiated.testFunctions)
        return true;
    if (frame.command) {
        l.testResponse.Keep(frame.field);
        l.responseEvents |= LapmFrame::TEST;
    } else if (l.commandEvents & LapmFrame::TEST) {
        LapmCommandDone(l, LapmFrame::TEST);
        const bool same = std::ranges::equal(frame.field, l.testCommand.Contents());
        LapmReport(LapmEvent::TEST_RESULT, same ? LapmTestResult::PASSED : LapmTestResult::FAILED);
    }
    return true;
}

/// A repeated break is acknowledged again, since our first answer must have been lost.
void TakeBreak(LapmState& l, ConstBytes field)
{
    constexpr int DEFAULT_LENGTH = -1;
    l.responseEvents |= LapmFrame::BREAK;
    if ((field[0] & LAPM_BREAK_TOGGLE) != l.rxBreakToggle)
        return;
    l.rxBreakToggle ^= LAPM_BREAK_TOGGLE;
    if (field[1] & LAPM_BREAK_DESTRUCTIVE)
        LapmDiscardQueues(l);
    const int type = (field[1] & LAPM_BREAK_DESTRUCTIVE ? 2 : 0) + (field[1] & LAPM_BREAK_EXPEDITED ? 1 : 0);
    DpReportLinkBreak(BreakType{type}, field.size() > 2 ? field[2] * LAPM_BREAK_UNIT_MS : DEFAULT_LENGTH);
}

bool TakeUi(LapmState& l, const UnnumberedFrame& frame)
{
    const ConstBytes field = frame.field;
    const bool fits = frame.command ? field.size() == 2 || field.size() == 3 : field.size() == 1;
    if (!fits || (field[0] & ~LAPM_BREAK_TOGGLE) != (frame.command ? LAPM_BRK : LAPM_BRKACK))
        return false;
    if (frame.command && l.linkUp)
        TakeBreak(l, field);
    else if (!frame.command && l.commandEvents & LapmFrame::BREAK && (field[0] & LAPM_BREAK_TOGGLE) == l.txBreakToggle)
        LapmCommandDone(l, LapmFrame::BREAK);
    return true;
}

bool TakeUnnumbered(LapmState& l, bool command, ConstBytes octets)
{
    const UnnumberedFrame frame{command, (octets[1] & LAPM_POLL_FINAL) != 0, octets.subspan(UNNUMBERED_HEADER_OCTETS)};
    const bool bare = frame.field.empty();
    switch (LapmControl{static_cast<uint8_t>(octets[1] & ~LAPM_POLL_FINAL)}) {
    case LapmControl::SABME: return command && bare && TakeSabme(l, frame);
    case LapmControl::DISC: return command && bare && TakeDisc(l, frame);
    case LapmControl::UA: return !command && bare && TakeUa(l, frame);
    case LapmControl::DM: return !command && bare && TakeDm(l, frame);
    case LapmControl::XID: return LapmHandleXid(l, frame);
    case LapmControl::TEST: return TakeTest(l, frame);
    case LapmControl::UI: return TakeUi(l, frame);
    case LapmControl::FRMR:
        if (command || Count(frame.field) != FRMR_FIELD_OCTETS)
            return false;
        if (l.linkUp)
            LapmAbandon(l, DisconnectReason::PROTOCOL_ERROR);
        return true;
    default: return false;
    }
}

/// False for a frame that is not as its type demands.
bool LapmReceiveFrame(LapmState& l, ConstBytes frame)
{
    constexpr uint8_t FORMAT_BITS = 0x3;
    if (Count(frame) < UNNUMBERED_HEADER_OCTETS)
        return false;
    const bool command = frame[0] == l.peerCommandAddress;
    if (!command && frame[0] != l.ownCommandAddress)
        return true;
    l.farEndHeard = true;
    if ((frame[1] & FORMAT_BITS) == FORMAT_BITS)
        return TakeUnnumbered(l, command, frame);
    if (Count(frame) < LAPM_HEADER_OCTETS)
        return false;
    // Until the peer has seen a destructive break, its frames still carry the old numbers.
    if (!l.linkUp || l.DestructiveBreakOutstanding())
        return true;
    if (l.unannounced)
        LapmAnnounceLink(l);
    return frame[1] & 1 ? TakeSupervisory(l, command, frame) : TakeInformation(l, frame);
}

void SetBusy(LapmState& l, bool busy)
{
    if (std::exchange(l.sequence.ownBusy, busy) != busy)
        l.responseEvents |= LapmFrame::SUPERVISORY;
    l.timers[BUSY_RETRY] = 0;
    if (busy)
        LapmStartTimer(l, BUSY_RETRY);
}

} // namespace

void LapmDeliverInOrder(LapmState& l)
{
    LapmSequence& s = l.sequence;
    while (s.rx.At(0).held) {
        const ConstBytes rest = l.Field(s.rx, 0).first(s.rx.At(0).length).subspan(s.headDelivered);
        const int taken = LapmDeliverRxData(l, rest);
        if (taken < Count(rest)) {
            s.headDelivered += taken;
            return SetBusy(l, true);
        }
        s.headDelivered = 0;
        s.rx.Advance();
        s.receiveState = (s.receiveState + 1) % LAPM_MODULUS;
        s.rejSent = false;
        LapmStartTimerIfIdle(l, ACK_DELAY);
        l.timers[SREJ_REPEAT] = 0;
        if (std::ranges::any_of(s.rx.slots, &LapmWindow::Slot::marked))
            LapmStartTimer(l, SREJ_REPEAT);
    }
    SetBusy(l, false);
}

int LapmRxFrameSink(ConstBytes frame)
{
    LapmState& l = Lapm();
    if (l.detecting)
        LapmLinkSetup(l);
    if (!LapmReceiveFrame(l, frame))
        LapmReport(LapmEvent::LINK_ERROR, LinkError::BAD_FRAME);
    return Count(frame);
}
