// +FTM and +FTH: from the DTE's shielded bytes to the framer, and the tail that lets the last of them leave.
#include "controller/dte/port.h"
#include "controller/dte/shielding.h"
#include "controller/fax/session.h"

#include <utility>

namespace {

/// A page starts with this much in hand, unless the DTE seems to have no more.
constexpr int PAGE_START_BYTES = 64;
constexpr uint32_t PAGE_START_TICKS = TICKS_PER_SECOND;
constexpr uint32_t DTE_STALLED_TICKS = 5 * TICKS_PER_SECOND;
constexpr uint32_t ECHO_GUARD_TICKS = 2 * TICKS_PER_SECOND;

constexpr uint32_t PAGE_TAIL_TICKS = 8;
constexpr uint32_t FRAME_TAIL_TICKS = 4;
/// The tail ends after this long, and the time of the octets still to go, even if the framer never runs empty.
constexpr uint32_t LONGEST_TAIL_TICKS = 255;
constexpr uint32_t V21_OCTET_TICKS = 4;

/// In a frame's control field: no other follows.
constexpr uint8_t FINAL_FRAME = 0x10;

bool Transmitting()
{
    return CtlCall().state == CtlState::FAX_TRANSMITTING;
}

bool DteStalled()
{
    return CtlDte().tickCount > DTE_STALLED_TICKS;
}

void BeginTail(Fax1State& fax, uint32_t tailTicks, int octetsToGo)
{
    CtlCall().state = CtlState::FAX_TRANSMIT_TAIL;
    fax.fax1Count = LONGEST_TAIL_TICKS + octetsToGo * V21_OCTET_TICKS;
    fax.fax1TailTicks = tailTicks;
}

void GiveUp()
{
    CtlDte().dteInput.Clear();
    Fax1().fax1EchoGuardTicks = 0;
    Fax1ReturnToV21(ResultCode::COMMAND_ERROR);
}

std::optional<ShieldedByte> TakeByte()
{
    const auto byte = CtlReadShielded();
    if (byte)
        CtlDte().tickCount = 0;
    return byte;
}

/// T.4 lets zeros fill the gap before an end of line. Any other gap would spoil the page, and so ends it.
int BridgeGap(Fax1State& fax, Bytes rest)
{
    if (fax.fax1LastByte != 0)
        BeginTail(fax, PAGE_TAIL_TICKS, 0);
    else if (DteStalled())
        CtlDefer(GiveUp);
    else
        return CoreZeroFillHook(rest);
    return 0;
}

int Fax1DataTxSource(Bytes buffer)
{
    if (!Transmitting())
        return 0;
    Fax1State& fax = Fax1();
    CtlInviteDteData(Count(buffer));
    if (!fax.fax1DataStarted && CtlDte().dteInput.Size() < PAGE_START_BYTES && CtlDte().tickCount < PAGE_START_TICKS)
        return BridgeGap(fax, buffer);

    int given = 0;
    while (given < Count(buffer)) {
        const auto byte = TakeByte();
        if (!byte)
            return given + BridgeGap(fax, buffer.subspan(given));
        fax.fax1DataStarted = true;
        if (byte->IsCode(ETX)) {
            BeginTail(fax, PAGE_TAIL_TICKS, 0);
            break;
        }
        if (!byte->isCode)
            buffer[given++] = fax.fax1LastByte = byte->value;
    }
    return given;
}

/// T.31 lets a frame too short for a control field end the transmission too.
int CloseFrame(Fax1State& fax, Bytes buffer)
{
    const int length = fax.fax1LastFrameLength = std::exchange(fax.gathered, 0);
    if (length < 2 || (fax.fax1LastFrame[1] & FINAL_FRAME)) {
        BeginTail(fax, FRAME_TAIL_TICKS, length);
        if (fax.fax1V21Transmit)
            fax.fax1EchoGuardTicks = ECHO_GUARD_TICKS;
    } else {
        CtlDte().dteInput.Clear();
        CtlSendResultCode(ResultCode::CONNECT);
    }
    const int given = std::min(length, Count(buffer));
    std::copy_n(fax.fax1LastFrame.begin(), given, buffer.begin());
    return given;
}

/// The framer makes a frame of each block, so it gets nothing until the DTE has closed one.
int Fax1HdlcTxSource(Bytes buffer)
{
    if (!Transmitting())
        return 0;
    Fax1State& fax = Fax1();
    CtlInviteDteData(Count(buffer));
    while (const auto byte = TakeByte()) {
        if (byte->IsCode(ETX))
            return CloseFrame(fax, buffer);
        if (byte->isCode)
            continue;
        if (fax.gathered == Count(fax.fax1LastFrame)) {
            CtlDefer(GiveUp);
            return 0;
        }
        fax.fax1LastFrame[fax.gathered++] = byte->value;
    }
    if (DteStalled())
        CtlDefer(GiveUp);
    return 0;
}

void StartSending(const FaxCarrier& carrier, LinkMode mode, uint32_t word, ByteSource source)
{
    CtlCall().state = CtlState::FAX_TRANSMITTING;
    Fax1StartPump(FaxDirection::TRANSMIT, carrier, mode, word, {.txSource = source});
    CtlConnection().connectionFlags |= CONNECTION_TX_DATA;
    CtlSendResultCode(ResultCode::CONNECT);
}

} // namespace

void Fax1SendData(const FaxCarrier& carrier)
{
    Fax1State& fax = Fax1();
    fax.fax1DataStarted = fax.fax1V21Transmit = false;
    fax.fax1LastByte = 0;
    CtlDte().dteInput.Clear();
    StartSending(carrier, LinkMode::OCTET_SYNC, 0, Fax1DataTxSource);
}

void Fax1SendFrames(const FaxCarrier& carrier)
{
    Fax1State& fax = Fax1();
    fax.fax1V21Transmit = carrier.code == FAX_V21.code;
    fax.gathered = fax.fax1LastFrameLength = 0;
    StartSending(carrier, LinkMode::HDLC, FAX_HDLC_EAGER, Fax1HdlcTxSource);
}

void Fax1TailEvent(const StatusRecord& record)
{
    if (!record.Is(Status::FRAMING, FramingEvent::TX_UNDERRUN))
        return;
    Dispatch(Message::CLEARDOWN);
    Fax1().fax1Count = std::min(Fax1().fax1Count, Fax1().fax1TailTicks);
}

void Fax1TailTick()
{
    if (CountDown(Fax1().fax1Count))
        Fax1Pause(1);
}
