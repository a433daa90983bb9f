// The life of an MNP link, the alternative protocol of V.42 Annex A: link requests, framing and end.
#include "base/modulation.h"
#include "link/framers/async.h"
#include "link/mnp/options.h"
#include "link/mnp/session.h"
#include "link/protocols.h"

#include <utility>

namespace {

constexpr int LINK_REQUEST_TRIES = 10;
constexpr int LINK_REQUEST_REPLIES = 3;

// The reason octet of an LD.
constexpr uint8_t LD_PROTOCOL_ERROR = 1;
constexpr uint8_t LD_USER_REQUEST = 255;

/// When an answerer gives up waiting for a link request: MnpOption::FALLBACK.
enum Fallback { AFTER_MANY_CHARACTERS = 2, AT_CHARACTER = 3 };
constexpr int FALLBACK_CHARACTERS = 200;

template <typename... Values>
void MnpReport(Status code, Values... values)
{
    Report(DataLink().linkStatusSink, code, values...);
}

bool IsAnswerer(const MnpState& m)
{
    return m.options & MnpOption::ANSWERER;
}

void Enter(MnpState& m, MnpPhase phase)
{
    m.phase = phase;
    m.phaseTime = m.clock;
}

void LoadOffer(MnpState& m)
{
    struct Size {
        uint16_t maxInformation;
        uint16_t fill;
    };
    constexpr Size SIZES[] = {{64, 8}, {64, 16}, {64, 32}, {64, 64}, {256, 128}, {256, 192}, {256, 256}, {260, 260}};
    constexpr int WINDOWS[] = {1, 4, 8, MNP_MAX_WINDOW};
    // The budget that the offered window follows: two frames more than the window, each with a list node.
    constexpr int BUFFER_OCTETS = 2760;
    constexpr int FRAME_OVERHEAD = 19;

    const Size size = SIZES[MnpOption::FRAME_SIZE.Of(m.options)];
    const int affordable = BUFFER_OCTETS / ((size.maxInformation + FRAME_OVERHEAD) & ~3) - 2;
    m.fillOctets = size.fill;
    m.parameters = {
        .protocolLevel = static_cast<uint8_t>(m.options & MnpOption::LEVEL_1 ? 1 : 2),
        .serviceClass = static_cast<uint8_t>(std::max(1u, MnpOption::SERVICE_CLASS.Of(m.options))),
        .window = static_cast<uint8_t>(std::min(WINDOWS[MnpOption::WINDOW.Of(m.options)], affordable)),
        .maxInformation = size.maxInformation,
        .optimised = (m.options & MnpOption::OPTIMISE) != 0,
        .compressed = (m.options & MnpOption::COMPRESS) != 0,
    };
}

void MnpComputeTimers(MnpState& m)
{
    constexpr uint32_t LR_MS[] = {0, 750, 3000, 30000};
    constexpr uint32_t RETRANSMISSION_MS[] = {0, 750, 3000, 6000};
    constexpr uint32_t INACTIVITY_MS[] = {0, 60000, 600000, 3600000};
    constexpr uint32_t STOP_AND_WAIT_MS = 8000;
    constexpr uint32_t LEAST_RETRY_MS = 2000;
    constexpr uint32_t FRAMING_OCTETS = 10;
    constexpr uint32_t LONGEST_FRAME_OCTETS = 280;

    const auto ms = [](uint32_t microseconds) { return microseconds / 1000 + 1; };
    const auto either = [](uint32_t configured, uint32_t computed) { return configured ? configured : computed; };
    const uint32_t size = m.parameters.maxInformation;
    const uint32_t txFrame = (size + FRAMING_OCTETS) * m.txOctetMicroseconds;
    const uint32_t rxFrame = LONGEST_FRAME_OCTETS * m.rxOctetMicroseconds;
    const uint32_t halfWindow = (m.parameters.window + 1) / 2;

    MnpTimes& t = m.times;
    t.linkRequestRetry =
        std::max(LEAST_RETRY_MS, 1 + either(LR_MS[MnpOption::LR_TIME.Of(m.options)],
                                            ms(3 * size * m.rxOctetMicroseconds + m.roundTripMicroseconds)));
    t.retransmission = either(RETRANSMISSION_MS[MnpOption::RETRANSMISSION_TIME.Of(m.options)],
                              ms(m.roundTripMicroseconds + 2 * (halfWindow * txFrame + rxFrame)));
    if (m.parameters.window == 1)
        t.retransmission = STOP_AND_WAIT_MS;
    t.ackDelay = t.retransmission / 2 + 1;
    t.ackForce = std::clamp(t.ackDelay, 1000u, 10000u);
    t.attentionRetry = std::max(LEAST_RETRY_MS, t.retransmission + 1);
    t.ackWait = std::max(100u, ms(size * m.txOctetMicroseconds));
    t.rewindGuard = ms(m.roundTripMicroseconds + txFrame);
    t.inactivity = INACTIVITY_MS[MnpOption::INACTIVITY_TIME.Of(m.options)];
}

void SetOctetTime(int32_t& microseconds, RateMask rate)
{
    if (const uint32_t bps = CtlRateBitToBps(rate))
        microseconds = static_cast<int32_t>(8000000 / bps);
}

void SetRoundTrip(MnpState& m, int32_t delay)
{
    constexpr int32_t MICROSECONDS_PER_UNIT = 62;
    m.roundTripMicroseconds = std::max(delay, 0) * MICROSECONDS_PER_UNIT;
}

void Close(MnpState& m, DisconnectReason reason)
{
    Enter(m, MnpPhase::IDLE);
    MnpReport(Status::MNP, MnpEvent::DISCONNECTED, reason);
}

void TakeLinkRequest(MnpState& m, ConstBytes frame)
{
    const auto agreed = MnpNegotiate(m.parameters, frame);
    if (!agreed)
        return MnpDisconnect(m, DisconnectReason::CONNECTION_FAILED);
    m.parameters = *agreed;
    m.fillOctets = std::min<int>(m.fillOctets, agreed->maxInformation);
    MnpComputeTimers(m);
    MnpResetData(m);
    m.linkRequestOwed = IsAnswerer(m);
    m.linkRequestTries = 1;
    m.transfer.acksOwed = IsAnswerer(m) ? 0 : 1;
    Enter(m, MnpPhase::ACKNOWLEDGING);
}

void TakeFrameWhileAcknowledging(MnpState& m, const MnpFrame& frame)
{
    if (frame.type == MnpType::LA || frame.type == MnpType::LT) {
        m.peerAcknowledged = true;
        MnpTakeFrame(m, frame);
    } else if (IsAnswerer(m) && frame.type == MnpType::LR && m.linkRequestTries++ < LINK_REQUEST_REPLIES) {
        m.linkRequestOwed = true;
    } else if (IsAnswerer(m)) {
        MnpDisconnect(m, DisconnectReason::CONNECTION_FAILED);
    }
}

int MnpRxFrameSink(ConstBytes octets)
{
    MnpState& m = Mnp();
    const auto frame = MnpParseFrame(octets);
    if (!frame || m.phase == MnpPhase::IDLE)
        return Count(octets);

    if (frame->type == MnpType::LD && m.phase == MnpPhase::CONNECTED) {
        MnpPollTransfer(m);
        Close(m, DisconnectReason::REMOTE_REQUEST);
    } else if (frame->type == MnpType::LD) {
        Close(m, m.phase == MnpPhase::DISCONNECTING ? m.disconnectReason : DisconnectReason::CONNECTION_FAILED);
    } else if (m.phase == MnpPhase::CONNECTED) {
        MnpTakeFrame(m, *frame);
    } else if (m.phase == MnpPhase::ACKNOWLEDGING) {
        TakeFrameWhileAcknowledging(m, *frame);
    } else if (m.phase == MnpPhase::REQUESTING && frame->type == MnpType::LR) {
        TakeLinkRequest(m, octets);
    } else {
        MnpDisconnect(m, DisconnectReason::CONNECTION_FAILED);
    }
    return Count(octets);
}

int MnpTxFrameSource(Bytes frame)
{
    MnpState& m = Mnp();
    if (std::exchange(m.disconnectOwed, false)) {
        const bool asked = m.disconnectReason == DisconnectReason::LOCAL_REQUEST;
        return MnpBuildFrame(MnpType::LD, asked ? LD_USER_REQUEST : LD_PROTOCOL_ERROR, 0, false, frame);
    }
    if (std::exchange(m.linkRequestOwed, false))
        return MnpBuildLinkRequest(m.parameters, frame);
    if (m.phase == MnpPhase::ACKNOWLEDGING)
        return MnpBuildAck(m, frame);
    return m.phase == MnpPhase::CONNECTED ? MnpNextTransferFrame(m, frame) : 0;
}

void CaptureForFallback(MnpState& m, uint8_t character)
{
    if (m.captured < Count(m.capture))
        m.capture[m.captured++] = character;
    const uint32_t mode = MnpOption::FALLBACK.Of(m.options);
    if ((mode == AFTER_MANY_CHARACTERS && m.captured == FALLBACK_CHARACTERS) ||
        (mode == AT_CHARACTER && character == MnpOption::FALLBACK_CHARACTER.Of(m.options))) {
        Enter(m, MnpPhase::IDLE);
        MnpReport(Status::MNP, MnpEvent::NEGOTIATION_FAILED, m.captured, m.capture.data());
    }
}

int MnpRxCharacterSink(ConstBytes characters)
{
    MnpState& m = Mnp();
    MnpAsyncReceiver& receiver = m.asyncReceiver;
    for (const uint8_t character : characters) {
        const MnpReception reception = MnpReceiveCharacter(receiver, character);
        if (reception == MnpReception::GOOD_FRAME)
            MnpRxFrameSink(ConstBytes(receiver.frame).first(receiver.length));
        else if (reception == MnpReception::BAD_FRAME && m.phase == MnpPhase::CONNECTED)
            MnpReportGap(m);
        if (m.phase == MnpPhase::REQUESTING && IsAnswerer(m))
            CaptureForFallback(m, character);
    }
    return Count(characters);
}

int MnpTxCharacterSource(Bytes buffer)
{
    MnpAsyncTransmitter& transmitter = Mnp().asyncTransmitter;
    int given = 0;
    while ((given += MnpTakeCharacters(transmitter, buffer.subspan(given))) < Count(buffer)) {
        std::array<uint8_t, MNP_MAX_FRAME> frame;
        const int length = MnpTxFrameSource(frame);
        if (length == 0)
            break;
        MnpLoadFrame(transmitter, ConstBytes(frame).first(length));
    }
    return given;
}

void MnpSelectAsyncFraming()
{
    DpSetFramer(FramerMode::ASYNC, FORMAT_8N1, FramerDirection::BOTH, {MnpRxCharacterSink, MnpTxCharacterSource});
}

void MnpSelectSyncFraming()
{
    DpSetFramer(FramerMode::HDLC, LINK_HDLC_WORD, FramerDirection::BOTH, {MnpRxFrameSink, MnpTxFrameSource});
}

void Connect(MnpState& m)
{
    const MnpParameters& p = m.parameters;
    Enter(m, MnpPhase::CONNECTED);
    if (p.serviceClass >= MNP_SYNCHRONOUS_CLASS)
        MnpSelectSyncFraming();
    using enum MnpParameter;
    MnpReport(Status::MNP_PARAMETER, PROTOCOL_LEVEL, p.protocolLevel);
    MnpReport(Status::MNP_PARAMETER, SERVICE_CLASS, p.serviceClass);
    MnpReport(Status::MNP_PARAMETER, DATA_OPTIMISATION, p.optimised);
    MnpReport(Status::MNP_PARAMETER, COMPRESSION, p.compressed);
    MnpReport(Status::MNP_PARAMETER, FRAME_SIZE, p.maxInformation);
    MnpReport(Status::MNP_PARAMETER, WINDOW, p.window);
    MnpReport(Status::MNP, MnpEvent::ESTABLISHED);
}

void RetryLinkRequest(MnpState& m)
{
    if (m.linkRequestTries++ == LINK_REQUEST_TRIES)
        return MnpDisconnect(m, DisconnectReason::CONNECTION_FAILED);
    m.linkRequestOwed = !IsAnswerer(m);
    m.phaseTime = m.clock;
}

void MnpPollLink(MnpState& m)
{
    const bool allSent = m.asyncTransmitter.Idle() && !m.linkRequestOwed && !m.disconnectOwed;
    switch (m.phase) {
    case MnpPhase::IDLE: break;
    case MnpPhase::REQUESTING:
        if (m.Since(m.phaseTime) >= m.times.linkRequestRetry)
            RetryLinkRequest(m);
        break;
    case MnpPhase::ACKNOWLEDGING:
        if (allSent &&
            (IsAnswerer(m) ? m.peerAcknowledged : m.transfer.acksOwed == 0 && m.Since(m.phaseTime) >= m.times.ackWait))
            Connect(m);
        break;
    case MnpPhase::CONNECTED: MnpPollTransfer(m); break;
    case MnpPhase::DISCONNECTING:
        if (allSent)
            Close(m, m.disconnectReason);
        break;
    }
}

} // namespace

bool MnpStart(const LinkWords& words, DteEnds ends)
{
    const auto [options, unused, rxRate, txRate, roundTripDelay] = words;
    MnpState& m = Mnp();
    Zero(m);
    m.options = options;
    m.rxSink = ends.rxSink;
    m.txSource = ends.txSource;
    SetOctetTime(m.rxOctetMicroseconds, rxRate);
    SetOctetTime(m.txOctetMicroseconds, txRate);
    SetRoundTrip(m, static_cast<int32_t>(roundTripDelay));
    LoadOffer(m);
    MnpComputeTimers(m);
    MnpSelectAsyncFraming();
    Enter(m, MnpPhase::REQUESTING);
    RetryLinkRequest(m);
    return true;
}

void MnpDisconnect(MnpState& m, DisconnectReason reason)
{
    if (m.phase == MnpPhase::DISCONNECTING)
        return;
    Enter(m, MnpPhase::DISCONNECTING);
    m.disconnectReason = reason;
    m.disconnectOwed = true;
    m.linkRequestOwed = false;
}

void MnpTick(Elapsed elapsed)
{
    MnpState& m = Mnp();
    m.clock += (elapsed + ELAPSED_PER_MS / 2) / ELAPSED_PER_MS;
    MnpPollLink(m);
}

void MnpOnPumpEvent(PumpEvent& event)
{
    MnpState& m = Mnp();
    if (event.code == Status::RX_RATE)
        SetOctetTime(m.rxOctetMicroseconds, event.Get<RateMask>(1));
    else if (event.code == Status::TX_RATE)
        SetOctetTime(m.txOctetMicroseconds, event.Get<RateMask>(1));
    else if (event.Is(Status::MEASUREMENT, Measurement::ROUND_TRIP_DELAY))
        SetRoundTrip(m, event.Get(2));
    else
        return;
    MnpComputeTimers(m);
}

bool MnpHandleMessage(CoreMessage& message)
{
    MnpState& m = Mnp();
    switch (message.type) {
    case Message::SEND_BREAK:
        if (const auto type = message.Get<BreakType>(1); type != BreakType::IN_SEQUENCE)
            MnpSendAttention(m, type == BreakType::EXPEDITED ? MnpAttention::EXPEDITED : MnpAttention::DESTRUCTIVE);
        return true;
    case Message::DISCONNECT_LINK: MnpDisconnect(m, DisconnectReason::LOCAL_REQUEST); return true;
    case Message::FEED_MNP: MnpRxCharacterSink({message.Get<const uint8_t*>(2), message.Get<size_t>(1)}); return true;
    default: return false;
    }
}
