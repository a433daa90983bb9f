// LAPM's time-outs, and the commands that are repeated until they are answered.
#include "link/lapm/link_state.h"

namespace {

constexpr Elapsed TICK = 10 * ELAPSED_PER_MS;

// The octet times and the round trip are kept in 1/256 of a tick, for a precision that whole ticks lack at high
// rates: a shift by 8 turns them into ticks, by 9 into half ticks, and a time for one octet read as ticks without the
// shift is the time of 256 octets.
constexpr int TICKS_SHIFT = 8;

/// Header, check sequence and flags.
constexpr int FRAME_OVERHEAD = 7;

/// How often an XID is repeated to a peer that has answered the SABME behind it, and so may not know XID at all.
constexpr int XID_RETRIES_AFTER_UA = 4;

bool Compresses(const LapmXidParams& proposal)
{
    return proposal.v42bis.direction != 0 || proposal.v44.direction != 0;
}

/// A time the link's settings fix, in ticks; 0 where it is computed from the line.
int32_t Configured(const LapmState& l, LapmTimer timer)
{
    // Each setting chooses one of four: the time computed from the line, or 0.75 s, 3 s or 30 s (detection), 0.75 s,
    // 3 s or 6 s (T401), 0.75 s, 2 s or 4 s (T403), for links slower or longer than the computation allows for.
    constexpr int32_t DETECTION_TICKS[] = {0, 75, 300, 3000};
    constexpr int32_t T401_TICKS[] = {0, 75, 300, 600};
    constexpr int32_t T403_TICKS[] = {0, 75, 200, 400};
    constexpr int32_t STATISTICS_TICKS = 3000, SHORT_FRAMES_TICKS = 200;
    switch (timer) {
    case DETECTION_TIMER: return DETECTION_TICKS[LapmOption::DETECTION_TIME.Of(l.options)];
    case T401: return T401_TICKS[LapmOption::T401.Of(l.options)];
    case T403: return T403_TICKS[LapmOption::T403.Of(l.options)];
    case STATISTICS_TIMER: return STATISTICS_TICKS;
    case SHORT_FRAMES_TIMER: return SHORT_FRAMES_TICKS;
    default: return 0;
    }
}

int32_t Computed(const LapmState& l, LapmTimer timer)
{
    const LapmXidParams& p = l.negotiated;
    const int32_t window = std::max<int32_t>(p.kRx, 2);
    const int32_t txFrame = (p.n401Tx + FRAME_OVERHEAD) * l.txOctetTime;
    // A full window of the peer's frames, and the line's round trip.
    const int32_t windowAndRoundTrip =
        ((p.n401Rx + FRAME_OVERHEAD) * l.rxOctetTime * window >> TICKS_SHIFT) + (l.roundTrip >> TICKS_SHIFT);
    switch (timer) {
    // 256 octets at the mean of the two rates, and two round trips: the peer's answer to what detection sends.
    case DETECTION_TIMER: return ((l.txOctetTime + l.rxOctetTime) >> 1) + (l.roundTrip >> (TICKS_SHIFT - 1)) + 1;
    // Half the time of a window of our own frames: the peer's window is acknowledged before it is full.
    case ACK_DELAY: return (txFrame * window >> (TICKS_SHIFT + 1)) + 1;
    case SREJ_REPEAT: return windowAndRoundTrip + (FRAME_OVERHEAD * l.txOctetTime >> TICKS_SHIFT) + 1;
    case BUSY_RETRY: return (p.n401Rx * l.rxOctetTime >> TICKS_SHIFT) + 1;
    default: return windowAndRoundTrip + (txFrame >> TICKS_SHIFT) + 1;
    }
}

/// A response waits behind one information frame at most.
void AwaitResponse(LapmState& l)
{
    l.timers[T401] =
        ((l.negotiated.n401Rx + 2 * FRAME_OVERHEAD) * l.rxOctetTime + FRAME_OVERHEAD * l.txOctetTime + l.roundTrip) >>
        TICKS_SHIFT;
    l.timers[T403] = 0;
}

void RepeatCommand(LapmState& l)
{
    constexpr int RETRY_LIMITS[] = {0, 4, 8, 20};
    // Every command still unanswered goes again, the highest first: the originator sends its XID and SABME back to
    // back, and when both answers are lost, repeating one per time-out would spend the controller's few seconds for
    // the link on the second.
    l.commandSendMask |= l.commandEvents;
    AwaitResponse(l);
    const bool exceeded = ++l.retries == RETRY_LIMITS[LapmOption::RETRY_LIMIT.Of(l.options)];
    if (exceeded)
        l.retries = 0;
    LapmReport(LapmEvent::TIMEOUT);
    if (exceeded)
        LapmReport(LapmEvent::LINK_ERROR, LinkError::RETRIES_EXCEEDED);
}

void Recover(LapmState& l)
{
    // The answerer may have taken up the compression that our XID offered, and the defaults would then garble every
    // byte: that XID is repeated as any command is, until it is answered or the controller gives up on the link.
    if (l.awaitingXid && l.retries + 1 >= XID_RETRIES_AFTER_UA && !Compresses(l.proposed)) {
        LapmCommandDone(l, LapmFrame::XID);
        LapmLinkUp(l);
    } else if (l.commandEvents) {
        RepeatCommand(l);
    } else if (l.linkUp) {
        LapmRequestCommand(l, LapmFrame::SUPERVISORY);
    }
}

void Expire(LapmState& l, LapmTimer timer)
{
    switch (timer) {
    case DETECTION_TIMER: LapmFinishDetection(LapmEvent::DETECTION_FAILED); break;
    case T401:
    case T403: Recover(l); break;
    case ACK_DELAY: l.responseEvents |= LapmFrame::SUPERVISORY; break;
    case SREJ_REPEAT:
        for (LapmWindow::Slot& slot : l.sequence.rx.slots)
            slot.marked = false;
        break;
    case BUSY_RETRY: LapmDeliverInOrder(l); break;
    case STATISTICS_TIMER:
        LapmStartTimer(l, STATISTICS_TIMER);
        LapmReport(LapmEvent::TX_STATISTICS, l.framesSent, l.framesRetransmitted);
        LapmReport(LapmEvent::RX_STATISTICS, l.framesReceived, l.framesRejected);
        break;
    default: break;
    }
}

} // namespace

void LapmStartTimer(LapmState& l, LapmTimer timer)
{
    const int32_t configured = Configured(l, timer);
    l.timers[timer] = configured ? configured : Computed(l, timer);
}

void LapmStartTimerIfIdle(LapmState& l, LapmTimer timer)
{
    if (l.timers[timer] == 0)
        LapmStartTimer(l, timer);
}

void LapmRunTimers(LapmState& l, Elapsed elapsed)
{
    for (l.sinceTick += elapsed; l.sinceTick >= TICK;) {
        l.sinceTick -= TICK;
        for (int timer = 0; timer < LAPM_TIMERS; ++timer)
            if (l.timers[timer] > 0 && --l.timers[timer] == 0)
                Expire(l, static_cast<LapmTimer>(timer));
    }
}

void LapmWatchPeer(LapmState& l)
{
    if (l.commandEvents)
        return;
    l.timers[T401] = l.timers[T403] = 0;
    if (l.linkUp)
        LapmStartTimer(l, l.sequence.Outstanding() > 0 ? T401 : T403);
}

void LapmRequestCommand(LapmState& l, uint16_t command)
{
    if (command > l.commandEvents) {
        l.retries = 0;
        AwaitResponse(l);
    }
    l.commandEvents |= command;
    l.commandSendMask |= command;
}

void LapmCommandDone(LapmState& l, uint16_t command)
{
    l.commandEvents &= ~command;
    l.commandSendMask &= ~command;
    if (l.commandEvents == 0) {
        LapmWatchPeer(l);
    } else if (l.commandEvents < command) {
        l.retries = 0;
        AwaitResponse(l);
    }
}
