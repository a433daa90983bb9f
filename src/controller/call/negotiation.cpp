// Starting the data link that the settings ask for, and falling back when the far end will not have it.
#include "controller/call/negotiation.h"

#include "controller/call/hang_up.h"
#include "controller/call/online.h"
#include "controller/call/test_loops.h"
#include "controller/call/v8bis_start.h"
#include "controller/dte/port.h"
#include "controller/settings/fields.h"
#include "controller/settings/modulations.h"
#include "controller/v80/v80.h"
#include "link/data_link.h"

#include <utility>

using namespace setting;

namespace {

/// Without error control, CONNECT waits for the far end to stop sending its own protocol's patterns.
constexpr uint32_t SETTLE_TICKS = 10;
constexpr uint32_t SLOW_SETTLE_TICKS = 300;

constexpr uint32_t REPEAT_LAST_OCTET = Bit(8);

/// The state is entered first, because a link reports from within its start.
void Enter(CtlState state, uint32_t ticks)
{
    CtlCall().state = state;
    CtlNegotiation().negotiationTimer = ticks;
}

bool StartFramer(LinkMode mode, uint32_t modeWord, ByteSink sink, ByteSource source)
{
    return Dispatch(Message::START_DATA_LINK, mode, modeWord, 0, 0, 0, 0, sink, source);
}

bool StartProtocol(LinkMode mode, uint32_t options, uint32_t secondOptions)
{
    const ConnectionInfo& info = CtlConnection();
    return Dispatch(Message::START_DATA_LINK, mode, options, secondOptions, info.rxRate, info.txRate,
                    info.roundTripDelay, CtlPumpDeliverRxBytes, CtlPumpFetchTxBytes);
}

bool CtlStartDirectLink()
{
    const uint32_t idle = CtlGetSReg(Reg::SYNC_CHAR) | (JACK_TYPE.IsOn() ? REPEAT_LAST_OCTET : 0);
    return StartFramer(LinkMode::OCTET_SYNC, idle, CtlOutputToDte, CtlDteInputRead);
}

uint32_t LapmOptions()
{
    const uint32_t options = CtlGetExtRegister(Reg::LAPM_OPTIONS);
    const uint32_t directions = LapmOption::V42BIS_DIRECTION.Of(options) & CtlV42bisDirections();
    const bool atOnce = NEGOTIATION.Is(Negotiation::LAPM_AT_ONCE) || CtlNegotiation().skipDetection;
    return LapmOption::V42BIS_DIRECTION.With(options, directions) & ~(atOnce ? LapmOption::DETECTION : 0);
}

bool MayFallBackToMnp()
{
    return FALLBACK.Is(Fallback::MNP_OR_HANG_UP) || FALLBACK.Is(Fallback::MNP_OR_DIRECT) ||
           FALLBACK.Is(Fallback::MNP_OR_BUFFERED);
}

bool CtlStartLapmLink()
{
    NegotiationState& negotiation = CtlNegotiation();
    // The caller keeps half of the time for MNP; the answerer hears an MNP request while it listens for LAPM.
    const bool shareTime = CtlCall().role == Role::CALLING && MayFallBackToMnp();
    negotiation.fallbackTimer = shareTime ? (negotiation.negotiationTimer + 1) / 2 : negotiation.negotiationTimer;
    CtlCall().state = CtlState::NEGOTIATING_LAPM;
    return StartProtocol(LinkMode::LAPM, LapmOptions(), V44_PARAMETERS.Get());
}

bool CtlStartMnpLink()
{
    const NegotiationState& negotiation = CtlNegotiation();
    const uint32_t withheld = MNP5.IsOn() ? 0 : MnpOption::COMPRESS;
    CtlCall().state = CtlState::NEGOTIATING_MNP;
    if (!StartProtocol(LinkMode::MNP, CtlGetExtRegister(Reg::MNP_OPTIONS) & ~withheld, 0))
        return false;
    if (negotiation.mnpFrameLength > 0)
        Dispatch(Message::FEED_MNP, negotiation.mnpFrameLength, negotiation.mnpFrame.data());
    return true;
}

void ConnectBuffered()
{
    if (CtlStartBufferedLink())
        CtlEnterOnlineData();
    else
        CtlEndCallWith(ResultCode::NO_CARRIER);
}

/// No protocol is left to try.
void CtlFallbackTimeout()
{
    if (FALLBACK.Is(Fallback::HANG_UP) || FALLBACK.Is(Fallback::MNP_OR_HANG_UP))
        CtlEndCallWith(ResultCode::NO_CARRIER, Cause::NO_ERROR_CONTROL);
    else
        ConnectBuffered();
}

/// LAPM has failed or is not wanted.
void CtlNoErrorControlFallback()
{
    CtlConnection().protocolWord = 0;
    if (CtlV8bisStart().agreedLink != LinkMode::NONE)
        return CtlEndCallWith(ResultCode::NO_CARRIER);
    // A far end that runs LAPM would go on sending its frames, and the DTE would take them for data.
    if (CtlCall().state == CtlState::NEGOTIATING_LAPM && LapmHeardFarEnd())
        return CtlEndCallWith(ResultCode::NO_CARRIER, Cause::NO_ERROR_CONTROL);

    const bool skipMnp = FALLBACK.Is(Fallback::HANG_UP) || FALLBACK.Is(Fallback::DIRECT) ||
                         FALLBACK.Is(Fallback::BUFFERED) || CtlNegotiation().negotiationTimer == 0;
    if (skipMnp || !CtlStartMnpLink())
        CtlFallbackTimeout();
}

bool LapmAllowed()
{
    return NEGOTIATION.Is(Negotiation::LAPM_AT_ONCE) || NEGOTIATION.Is(Negotiation::DETECT);
}

bool StartAgreedLink(LinkMode link)
{
    if (link != LinkMode::ASYNC)
        return link == LinkMode::LAPM && CtlStartLapmLink();
    ConnectBuffered();
    return true;
}

bool StartConfiguredLink()
{
    if (CtlConnection().IsSlow()) {
        Enter(CtlState::BUFFERED_LINK_SETTLING, SLOW_SETTLE_TICKS);
        return CtlStartBufferedLink();
    }
    switch (OPERATING_MODE.Get<OperatingMode>()) {
    case OperatingMode::DIRECT:
    case OperatingMode::BUFFERED: Enter(CtlState::BUFFERED_LINK_SETTLING, SETTLE_TICKS); return CtlStartBufferedLink();
    case OperatingMode::SYNCHRONOUS:
        Enter(CtlState::DIRECT_LINK_SETTLING, SETTLE_TICKS);
        return CtlSyncAccessSelected() ? V80StartSyncAccessData() : CtlStartDirectLink();
    default:
        if (!LapmAllowed() || !CtlStartLapmLink())
            CtlNoErrorControlFallback();
        return true;
    }
}

void SetProtocolField(BitField field, uint32_t value)
{
    ConnectionInfo& info = CtlConnection();
    info.protocolWord = field.With(info.protocolWord, value);
    info.connectionFlags = field.With(info.connectionFlags, value);
}

/// CONNECT goes out at once, so that the link's first data has somewhere to go.
void OnEstablished(ErrorControl protocol)
{
    SetProtocolField(PROTOCOL_ERROR_CONTROL, Raw(protocol));
    CtlReportConnectionInfo(ConnectionItem::PROTOCOL);
    CtlDefer(nullptr);
    CtlEnterOnlineData();
}

void KeepMnpFrame(NegotiationState& negotiation, const StatusRecord& record)
{
    negotiation.mnpFrameLength = std::clamp(record.Get(2), 0, MAX_CAPTURED_MNP_FRAME);
    std::copy_n(record.Get<const uint8_t*>(3), negotiation.mnpFrameLength, negotiation.mnpFrame.begin());
}

void OnLapmEvent(const StatusRecord& record)
{
    NegotiationState& negotiation = CtlNegotiation();
    switch (record.Get<LapmEvent>(1)) {
    case LapmEvent::ESTABLISHED: return OnEstablished(ErrorControl::LAPM);
    case LapmEvent::ODP_DETECTED:
    case LapmEvent::ADP_DETECTED: negotiation.fallbackTimer = negotiation.negotiationTimer; break;
    case LapmEvent::MNP_DETECTED: KeepMnpFrame(negotiation, record); [[fallthrough]];
    case LapmEvent::DISCONNECTED:
    case LapmEvent::UNKNOWN_ADP:
    case LapmEvent::DETECTION_FAILED:
    case LapmEvent::LINK_ERROR: return CtlDefer(CtlNoErrorControlFallback);
    default: break;
    }
}

void OnLapmParameter(LapmParameter parameter, uint16_t value)
{
    ConnectionInfo& info = CtlConnection();
    switch (parameter) {
    case LapmParameter::RX_FRAME_SIZE:
        info.frameSize = value;
        return CtlReportConnectionInfo(ConnectionItem::FRAME_SIZE);
    case LapmParameter::TX_DICTIONARY: info.compressionSize = value; break;
    case LapmParameter::V42BIS: return SetProtocolField(PROTOCOL_COMPRESSION, Raw(Compression::V42BIS));
    case LapmParameter::V44: return SetProtocolField(PROTOCOL_COMPRESSION, Raw(Compression::V44));
    case LapmParameter::COMPRESSION_DIRECTIONS: CtlNegotiation().compressionDirections = value; break;
    default: break;
    }
}

/// The protocols' time stands still while the pump retrains.
bool NegotiationClockRuns()
{
    return CtlSetupContinues() && CtlConnection().IsUp();
}

} // namespace

void CtlStopLink()
{
    Dispatch(Message::START_DATA_LINK, LinkMode::NONE);
}

bool CtlStartBufferedLink()
{
    return StartFramer(LinkMode::ASYNC, CHARACTER_FORMAT.Get(), CtlPumpDeliverRxBytes, CtlPumpFetchTxBytes);
}

bool CtlOffersLapmInQuickConnect()
{
    return QUICK_CONNECT_LAPM.IsOn() && OPERATING_MODE.Is(OperatingMode::ERROR_CONTROL) && LapmAllowed();
}

void CtlConnectSequence()
{
    CallState& call = CtlCall();
    if (call.state != CtlState::HANDSHAKE)
        return;
    CoreHead& core = Core();
    if (std::exchange(core.answerToneSeen, false) && CtlConnection().IsPcm())
        call.connectionTimeMs = static_cast<uint32_t>((core.sampleClock - core.answerToneClock) / ELAPSED_PER_MS);
    core.connectedSinceDial = true;
    CtlCarrierReport();
    CtlNegotiation().negotiationTimer = CtlGetSReg(Reg::NEGOTIATION_TIME) * TICKS_PER_SECOND;

    const LinkMode agreed = CtlV8bisStart().agreedLink;
    const bool started = CtlTestLoop().function != TestFunction::NONE ? CtlConnectTestLoop()
                         : agreed != LinkMode::NONE                   ? StartAgreedLink(agreed)
                                                                      : StartConfiguredLink();
    if (!started)
        CtlEndCallWith(ResultCode::NO_CARRIER);
}

void CtlLapmEvent(const StatusRecord& record)
{
    CtlCleardownOnlyEvent(record);
    if (record.code == Status::LAPM)
        OnLapmEvent(record);
    else if (record.code == Status::LAPM_PARAMETER)
        OnLapmParameter(record.Get<LapmParameter>(1), record.Get<uint16_t>(2));
}

void CtlLapmTick()
{
    if (!NegotiationClockRuns())
        return;
    CountDown(CtlNegotiation().negotiationTimer);
    if (CountDown(CtlNegotiation().fallbackTimer))
        CtlNoErrorControlFallback();
}

void CtlMnpEvent(const StatusRecord& record)
{
    CtlCleardownOnlyEvent(record);
    if (record.Is(Status::MNP, MnpEvent::DISCONNECTED) || record.Is(Status::MNP, MnpEvent::LINK_ERROR)) {
        CtlFailCall(ResultCode::NO_CARRIER);
    } else if (record.Is(Status::MNP, MnpEvent::NEGOTIATION_FAILED)) {
        CtlDefer(CtlFallbackTimeout);
    } else if (record.Is(Status::MNP_PARAMETER, MnpParameter::COMPRESSION)) {
        SetProtocolField(PROTOCOL_COMPRESSION, Raw(record.Get(2) ? Compression::MNP5 : Compression::NONE));
        OnEstablished(ErrorControl::MNP);
    }
}

void CtlMnpTick()
{
    if (NegotiationClockRuns() && CountDown(CtlNegotiation().negotiationTimer))
        CtlFallbackTimeout();
}

void CtlLinkEvent(const StatusRecord& record)
{
    CtlCleardownOnlyEvent(record);
    const bool garbled = record.Is(Status::FRAMING, FramingEvent::PARITY_ERROR) ||
                         record.Is(Status::FRAMING, FramingEvent::STOP_BIT_ERROR);
    if (garbled && CtlConnection().IsSlow())
        CtlNegotiation().negotiationTimer = SLOW_SETTLE_TICKS;
}

void CtlCleardownOnlyEvent(const StatusRecord& record)
{
    CtlWatchCarrier(record);
    if (IsCleardown(record))
        CtlFailCall(ResultCode::NO_CARRIER);
}

void CtlLinkTick()
{
    if (CtlCarrierLossTick() && CtlSetupContinues() && CountDown(CtlNegotiation().negotiationTimer))
        CtlEnterOnlineData();
}
