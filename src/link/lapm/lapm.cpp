// The life of a LAPM link, the error-correcting protocol of V.42: start, set-up, breaks and end.
#include "base/core.h"
#include "base/settings.h"
#include "link/lapm/link_state.h"
#include "link/protocols.h"

namespace {

constexpr uint8_t ORIGINATOR_COMMAND_ADDRESS = 0x03;
constexpr uint8_t ANSWERER_COMMAND_ADDRESS = 0x01;

void SetOctetTime(int32_t& time, RateMask rate)
{
    constexpr uint32_t OCTET_AT_1_BPS = 8 * 100 * 256;
    if (const uint32_t bps = CtlRateBitToBps(rate))
        time = static_cast<int32_t>(OCTET_AT_1_BPS / bps);
}

void SetRoundTrip(LapmState& l, int32_t delay)
{
    constexpr int32_t HALF_A_SECOND = 8000;
    l.roundTrip = (std::max(delay, 0) + HALF_A_SECOND) * 16 / 10;
}

/// Peers count on the sizes that this budget admits, so it charges each frame for a list node as well.
bool FitsPool(const LapmXidParams& p)
{
    constexpr int FRAME_OVERHEAD = 19;
    return p.kRx * (p.n401Rx + FRAME_OVERHEAD) + p.kTx * (p.n401Tx + FRAME_OVERHEAD) + p.n401Rx < LAPM_POOL_OCTETS;
}

void LapmAllocBuffers(LapmState& l)
{
    const LapmXidParams& p = l.negotiated;
    l.sequence = {.tx = {.size = p.kTx, .frameOctets = p.n401Tx},
                  .rx = {.size = p.kRx, .frameOctets = p.n401Rx, .poolOffset = p.kTx * p.n401Tx}};
    l.finalOwed = l.breakWaiting = false;
    l.timers[ACK_DELAY] = l.timers[SREJ_REPEAT] = l.timers[BUSY_RETRY] = 0;
}

bool LapmSendBreak(LapmState& l, BreakType type, int32_t lengthMs)
{
    if (!l.linkUp || l.breakWaiting || l.commandEvents & LapmFrame::BREAK)
        return false;
    uint8_t flags = 0;
    switch (type) {
    case BreakType::IN_SEQUENCE: break;
    case BreakType::EXPEDITED: flags = LAPM_BREAK_EXPEDITED; break;
    case BreakType::DESTRUCTIVE:
        flags = LAPM_BREAK_EXPEDITED | LAPM_BREAK_DESTRUCTIVE;
        LapmDiscardQueues(l);
        break;
    default: return false;
    }

    const auto length = static_cast<uint8_t>(std::clamp(lengthMs / LAPM_BREAK_UNIT_MS, 0, UINT8_MAX));
    l.breakField = {{static_cast<uint8_t>(LAPM_BRK | l.txBreakToggle), flags, length}, length > 0 ? 3 : 2};
    l.txBreakToggle ^= LAPM_BREAK_TOGGLE;
    l.breakWaiting = type == BreakType::IN_SEQUENCE && l.sequence.Outstanding() > 0;
    if (!l.breakWaiting)
        LapmRequestCommand(l, LapmFrame::BREAK);
    return true;
}

bool RefuseTest(LapmTestResult why)
{
    LapmReport(LapmEvent::TEST_RESULT, why);
    return false;
}

bool LapmSendTest(LapmState& l, int count, const uint8_t* data)
{
    if (!l.negotiated.testFunctions)
        return RefuseTest(LapmTestResult::NOT_SUPPORTED);
    if (l.commandEvents & LapmFrame::TEST)
        return RefuseTest(LapmTestResult::IN_PROGRESS);
    if (!l.linkUp || count < 1)
        return RefuseTest(LapmTestResult::IGNORED);
    l.testCommand.Keep({data, std::min<size_t>(count, l.negotiated.n401Tx)});
    LapmRequestCommand(l, LapmFrame::TEST);
    return true;
}

void PollCompressors(LapmState& l, Elapsed elapsed)
{
    if (l.v44.direction)
        V44Poll(l.v44, elapsed);
    if (l.v42bis.direction) {
        const auto [decoderWork, encoderWork] = V42bisPoll(l.v42bis, elapsed);
        CoreTraceValues(Trace::DECODER_WORK, decoderWork, encoderWork, decoderWork + encoderWork);
    }
}

} // namespace

bool LapmStart(const LinkWords& words, DteEnds ends)
{
    const auto [options, v44Options, rxRate, txRate, roundTripDelay] = words;
    LapmState& l = Lapm();
    Zero(l);
    SetOctetTime(l.rxOctetTime, rxRate);
    SetOctetTime(l.txOctetTime, txRate);
    SetRoundTrip(l, static_cast<int32_t>(roundTripDelay));
    l.options = options;
    l.v44Options = v44Options;
    l.rxSink = ends.rxSink;
    l.txSource = ends.txSource;
    const bool answerer = options & LapmOption::ANSWERER;
    l.ownCommandAddress = answerer ? ANSWERER_COMMAND_ADDRESS : ORIGINATOR_COMMAND_ADDRESS;
    l.peerCommandAddress = answerer ? ORIGINATOR_COMMAND_ADDRESS : ANSWERER_COMMAND_ADDRESS;
    LapmResetLink(l);

    if (options & LapmOption::DETECTION) {
        l.detecting = true;
        LapmStartTimer(l, DETECTION_TIMER);
        V42StartDetection(l.detection, options);
    } else {
        LapmLinkSetup(l);
    }
    return true;
}

void LapmLinkSetup(LapmState& l)
{
    DpSetFramer(FramerMode::HDLC, LINK_HDLC_WORD, FramerDirection::BOTH, {LapmRxFrameSink, LapmTxFrameSource});
    l.detecting = false;
    l.timers[DETECTION_TIMER] = 0;
    LapmResetLink(l);
    if (!(l.options & LapmOption::ANSWERER)) {
        LapmRequestCommand(l, LapmFrame::XID);
        LapmRequestCommand(l, LapmFrame::SABME);
    }
    LapmStartTimer(l, STATISTICS_TIMER);
    LapmStartTimer(l, SHORT_FRAMES_TIMER);
}

void LapmResetLink(LapmState& l)
{
    l.proposed = LapmLoadProposal(l.options, l.v44Options, static_cast<uint8_t>(CtlGetCompressionRequest()));
    l.negotiated = l.received = LAPM_DEFAULTS;
    LapmAllocBuffers(l);
    l.linkUp = l.awaitingXid = l.unannounced = false;
    l.commandEvents = l.commandSendMask = l.responseEvents = 0;
    l.timers[T401] = l.timers[T403] = 0;
}

void LapmLinkUp(LapmState& l)
{
    l.awaitingXid = false;
    if (!FitsPool(l.negotiated)) {
        LapmRequestCommand(l, LapmFrame::DISC);
        LapmReport(LapmEvent::LINK_ERROR, LinkError::BUFFER_OVERFLOW);
        return;
    }
    LapmAllocBuffers(l);
    LapmStartCompressors(l);
    l.linkUp = true;
    LapmWatchPeer(l);
    // The answerer's UA may be lost, and the originator would then give up on a link that the answerer had
    // announced. So each end announces it when it first hears the other over it: the originator polls at once, and
    // the answerer hears the poll before the originator hears the answer.
    l.unannounced = true;
    if (!(l.options & LapmOption::ANSWERER))
        LapmRequestCommand(l, LapmFrame::SUPERVISORY);
}

void LapmAnnounceLink(LapmState& l)
{
    l.unannounced = false;
    LapmReportParameters(l.negotiated, DataLink().linkStatusSink);
    LapmReport(LapmEvent::ESTABLISHED);
}

void LapmLinkDown(LapmState& l, DisconnectReason reason, uint16_t lastResponse)
{
    LapmResetLink(l);
    l.responseEvents = lastResponse;
    LapmReport(LapmEvent::DISCONNECTED, reason);
}

void LapmAbandon(LapmState& l, DisconnectReason reason)
{
    LapmResetLink(l);
    LapmRequestCommand(l, LapmFrame::DISC);
    LapmReport(LapmEvent::DISCONNECTED, reason);
}

bool LapmHeardFarEnd()
{
    return Lapm().farEndHeard && !Lapm().farEndRefused;
}

void LapmStartCompressors(LapmState& l)
{
    V42bisInit(l.v42bis, l.negotiated.v42bis, l.rxSink, l.txSource, DpForwardPumpEvent);
    V44Init(l.v44, l.negotiated.v44, l.rxSink, l.txSource, DpForwardPumpEvent);
}

void LapmDiscardQueues(LapmState& l)
{
    LapmAllocBuffers(l);
    l.responseEvents &= ~LapmFrame::SUPERVISORY;
    LapmCommandDone(l, LapmFrame::SUPERVISORY);
    LapmStartCompressors(l);
}

int LapmFetchTxData(LapmState& l, Bytes buffer)
{
    if (l.v44.direction & COMPRESS_TX)
        return V44ReadEncoded(l.v44, buffer);
    return l.v42bis.direction & COMPRESS_TX ? V42bisReadEncoded(l.v42bis, buffer) : l.txSource(buffer);
}

int LapmDeliverRxData(LapmState& l, ConstBytes octets)
{
    const bool v44 = l.v44.direction & COMPRESS_RX;
    if (!v44 && !(l.v42bis.direction & COMPRESS_RX))
        return l.rxSink(octets);
    const int taken = v44 ? V44WriteCompressed(l.v44, octets) : V42bisWriteCompressed(l.v42bis, octets);
    CoreTrace(v44 ? Trace::V44_OCTETS : Trace::COMPRESSED_OCTETS, octets.first(taken));
    return taken;
}

void LapmTick(Elapsed elapsed)
{
    LapmState& l = Lapm();
    LapmRunTimers(l, elapsed);
    PollCompressors(l, elapsed);
}

void LapmOnPumpEvent(PumpEvent& event)
{
    LapmState& l = Lapm();
    if (event.code == Status::RX_RATE)
        SetOctetTime(l.rxOctetTime, event.Get<RateMask>(1));
    else if (event.code == Status::TX_RATE)
        SetOctetTime(l.txOctetTime, event.Get<RateMask>(1));
    else if (event.Is(Status::MEASUREMENT, Measurement::ROUND_TRIP_DELAY))
        SetRoundTrip(l, event.Get(2));
    else if (event.Is(Status::FRAMING, FramingEvent::FLAGS_DETECTED) && l.detecting)
        LapmLinkSetup(l);
}

bool LapmHandleControlMessage(CoreMessage& message)
{
    LapmState& l = Lapm();
    switch (message.type) {
    case Message::SEND_BREAK: return LapmSendBreak(l, message.Get<BreakType>(1), message.Get(2));
    case Message::SEND_LINK_TEST: return LapmSendTest(l, message.Get(1), message.Get<const uint8_t*>(2));
    case Message::DISCONNECT_LINK:
        LapmRequestCommand(l, LapmFrame::DISC);
        LapmReport(LapmEvent::DISCONNECTED, DisconnectReason::LOCAL_REQUEST);
        return true;
    default: return false;
    }
}
