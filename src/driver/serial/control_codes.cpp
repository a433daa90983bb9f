// The control codes of the serial interface: a table of their buffer sizes and handlers.
#include "driver/serial/control_codes.h"

#include "controller/core/entry_points.h"
#include "driver/serial/lines.h"
#include "driver/serial/queue.h"
#include "driver/serial/receive.h"
#include "driver/serial/wait.h"
#include "kernel/pool.h"
#include "kernel/requests.h"

#include <algorithm>

namespace {

constexpr NTSTATUS Valid(bool valid)
{
    return valid ? STATUS_SUCCESS : STATUS_INVALID_PARAMETER;
}

// Settings. Each of these runs under both of the port's locks and answers false for a value that it refuses.

bool SetBaudRate(Port& port, const ULONG& rate)
{
    port.serial.baudRate = rate;
    SerSignalFormat(port);
    return true;
}

bool SetLineControl(Port& port, const SERIAL_LINE_CONTROL& line)
{
    constexpr int MAX_DATA_BITS = 8;
    const UCHAR longStop = line.WordLength == MIN_DATA_BITS ? STOP_BITS_1_5 : STOP_BITS_2;
    if (line.WordLength < MIN_DATA_BITS || line.WordLength > MAX_DATA_BITS || line.Parity > SPACE_PARITY ||
        (line.StopBits != STOP_BIT_1 && line.StopBits != longStop))
        return false;
    port.serial.lineControl = line;
    SerSignalFormat(port);
    return true;
}

bool SetTimeouts(Port& port, const SERIAL_TIMEOUTS& t)
{
    if ((t.ReadIntervalTimeout & t.ReadTotalTimeoutMultiplier & t.ReadTotalTimeoutConstant) == MAXULONG)
        return false;
    port.serial.timeouts = t;
    return true;
}

bool IsFlowCharacter(const SERIAL_CHARS& characters, uint8_t escape)
{
    return escape != 0 && (escape == characters.XonChar || escape == characters.XoffChar);
}

bool SerSetChars(Port& port, const SERIAL_CHARS& characters)
{
    if (IsFlowCharacter(characters, port.serial.escapeChar))
        return false;
    port.serial.specialChars = characters;
    return true;
}

bool SerSetEscapeChar(Port& port, const UCHAR& escape)
{
    ComPortState& serial = port.serial;
    if (IsFlowCharacter(serial.specialChars, escape) ||
        (escape != 0 && serial.handFlow.FlowReplace & SERIAL_ERROR_CHAR))
        return false;
    serial.escapeChar = escape;
    return true;
}

bool SetHandFlow(Port& port, const SERIAL_HANDFLOW& flow)
{
    constexpr uint32_t HANDSHAKES = SERIAL_DTR_MASK | SERIAL_CTS_HANDSHAKE | SERIAL_DSR_HANDSHAKE |
                                    SERIAL_DCD_HANDSHAKE | SERIAL_DSR_SENSITIVITY | SERIAL_ERROR_ABORT;
    constexpr uint32_t REPLACEMENTS = SERIAL_AUTO_TRANSMIT | SERIAL_AUTO_RECEIVE | SERIAL_ERROR_CHAR |
                                      SERIAL_NULL_STRIPPING | SERIAL_BREAK_CHAR | SERIAL_RTS_MASK |
                                      SERIAL_XOFF_CONTINUE;
    const auto inRing = [&](LONG limit) { return limit >= 0 && static_cast<uint32_t>(limit) <= port.serial.ring.size; };
    if (flow.ControlHandShake & ~HANDSHAKES || flow.FlowReplace & ~REPLACEMENTS ||
        (flow.ControlHandShake & SERIAL_DTR_MASK) == SERIAL_DTR_MASK || !inRing(flow.XonLimit) ||
        !inRing(flow.XoffLimit) || (port.serial.escapeChar != 0 && flow.FlowReplace & SERIAL_ERROR_CHAR))
        return false;
    SerSetHandFlowSync(port, flow);
    return true;
}

template <bool (*Switch)(Port&)>
bool SetDtr(Port& port)
{
    if ((port.serial.handFlow.ControlHandShake & SERIAL_DTR_MASK) == SERIAL_DTR_HANDSHAKE)
        return false;
    Switch(port);
    return true;
}

// Transmit toggle includes the handshake's bit.
template <bool (*Switch)(Port&)>
bool SetRts(Port& port)
{
    if (port.serial.handFlow.FlowReplace & SERIAL_RTS_HANDSHAKE)
        return false;
    Switch(port);
    return true;
}

void SerReleaseTransmitXoff(Port& port)
{
    port.serial.txHold &= ~SERIAL_TX_WAITING_FOR_XON;
}

void SerResetStats(Port& port)
{
    port.serial.perfStats = {};
}

// Queries, also under both locks. The reply has been zeroed, padding and all.

template <auto Field, typename Reply>
void Copy(Port& port, Reply& reply)
{
    reply = port.serial.*Field;
}

void SerGetCommStatus(Port& port, SERIAL_STATUS& status)
{
    ComPortState& serial = port.serial;
    status.Errors = std::exchange(serial.errorWord, 0);
    status.HoldReasons = serial.txHold | serial.rxHold;
    status.AmountInInQueue = serial.ring.count;
    status.AmountInOutQueue = serial.queuedOutChars - static_cast<uint32_t>(serial.writing.done);
}

void SerGetStats(Port& port, SERIALPERF_STATS& stats)
{
    stats = port.serial.perfStats;
}

void SerGetProperties(Port& port, SERIAL_COMMPROP& properties)
{
    constexpr ULONG ALL_BUT_SPECIAL_CHARACTERS = 0xFF, ALL_PARAMETERS = 0x7F;
    constexpr USHORT FIVE_TO_EIGHT_BITS = 0x000F, EVERY_STOP_AND_PARITY = 0x1F07;
    properties.PacketLength = sizeof properties;
    properties.PacketVersion = 2;
    properties.ServiceMask = SERIAL_SP_SERIALCOMM;
    properties.MaxBaud = properties.SettableBaud = SERIAL_BAUD_USER;
    properties.ProvSubType = SERIAL_SP_RS232;
    properties.ProvCapabilities = ALL_BUT_SPECIAL_CHARACTERS;
    properties.SettableParams = ALL_PARAMETERS;
    properties.SettableData = FIVE_TO_EIGHT_BITS;
    properties.SettableStopParity = EVERY_STOP_AND_PARITY;
    properties.CurrentRxQueue = port.serial.ring.size;
}

void GetConfigSize(Port&, ULONG&) {}

// The rest take their locks themselves, and complete the request or queue it.

NTSTATUS SetQueueSize(Port& port, IRP* irp)
{
    const ULONG size = SystemBuffer<SERIAL_QUEUE_SIZE>(irp).InSize;
    if (size <= port.serial.ring.size)
        return CompleteRequest(irp, STATUS_SUCCESS);
    // The limits of flow control are signed.
    if (size > INT32_MAX || !(OwnBuffer(irp) = PoolAllocate(size)))
        return CompleteRequest(irp, STATUS_INSUFFICIENT_RESOURCES);
    return SerStartOrQueue(port, port.serial.reads, irp, SerStartRead);
}

NTSTATUS XoffCounter(Port& port, IRP* irp)
{
    if (SystemBuffer<SERIAL_XOFF_COUNTER>(irp).Counter <= 0)
        return CompleteRequest(irp, STATUS_INVALID_PARAMETER);
    return SerStartOrQueue(port, port.serial.writes, irp, SerStartWrite);
}

NTSTATUS ImmediateChar(Port& port, IRP* irp)
{
    const auto send = [&] {
        const OutermostCoreLock lock(port);
        return lock && CoreWriteFromDte({&SystemBuffer<uint8_t>(irp), 1}) == 1;
    };
    return CompleteRequest(irp, irp->Cancel ? STATUS_CANCELLED : send() ? STATUS_SUCCESS : STATUS_DEVICE_BUSY);
}

NTSTATUS SetWaitMask(Port& port, IRP* irp)
{
    if (SystemBuffer<ULONG>(irp) >= 2 * SERIAL_EV_EVENT2)
        return CompleteRequest(irp, STATUS_INVALID_PARAMETER);
    return SerStartMaskRequest(port, irp);
}

// Nothing is buffered on the transmit side, so clearing it takes no action.
NTSTATUS SerStartPurge(Port& port, IRP* irp)
{
    const ULONG mask = SystemBuffer<ULONG>(irp);
    {
        QueueLock lock;
        if (mask & SERIAL_PURGE_TXABORT) {
            SerCancelWrites(port, lock);
            SerFinishXoffCounter(port, lock, STATUS_CANCELLED);
        }
        if (mask & SERIAL_PURGE_RXABORT)
            SerCancelReads(port, lock);
        if (mask & SERIAL_PURGE_RXCLEAR)
            DrvSyncWithIsr(port, [&] { SerPurgeRing(port); });
    }
    return CompleteRequest(irp, STATUS_SUCCESS);
}

NTSTATUS Purge(Port& port, IRP* irp)
{
    const ULONG mask = SystemBuffer<ULONG>(irp);
    if (mask == 0 || mask >= 2 * SERIAL_PURGE_RXCLEAR)
        return CompleteRequest(irp, STATUS_INVALID_PARAMETER);
    return SerStartPurge(port, irp);
}

struct SerialCode {
    ULONG code;
    uint32_t inputSize, outputSize;
    NTSTATUS (*serve)(Port&, IRP*);
};

/// Runs `act` under both locks, lets the core know what it has changed, and completes the request.
template <typename Act>
NTSTATUS Locked(Port& port, IRP* irp, size_t replySize, Act act)
{
    const bool valid = [&] {
        const QueueLock lock;
        return DrvSyncWithIsr(port, act);
    }();
    SerFlushSignals(port);
    return CompleteRequest(irp, Valid(valid), replySize);
}

template <typename Value, bool (*Set)(Port&, const Value&)>
constexpr SerialCode Setting(ULONG code)
{
    return {code, sizeof(Value), 0, [](Port& port, IRP* irp) {
                return Locked(port, irp, 0, [&] { return Set(port, SystemBuffer<Value>(irp)); });
            }};
}

template <typename Reply, void (*Get)(Port&, Reply&)>
constexpr SerialCode Query(ULONG code)
{
    return {code, 0, sizeof(Reply), [](Port& port, IRP* irp) {
                Zero(SystemBuffer<Reply>(irp));
                return Locked(port, irp, sizeof(Reply), [&] { return Get(port, SystemBuffer<Reply>(irp)), true; });
            }};
}

template <typename Reply, auto Field>
constexpr SerialCode FieldQuery(ULONG code)
{
    return Query<Reply, Copy<Field, Reply>>(code);
}

template <auto Act>
constexpr SerialCode Command(ULONG code)
{
    return {code, 0, 0, [](Port& port, IRP* irp) {
                return Locked(port, irp, 0, [&] {
                    if constexpr (std::is_void_v<decltype(Act(port))>)
                        return Act(port), true;
                    else
                        return Act(port);
                });
            }};
}

constexpr SerialCode SERIAL_CODES[] = {
    Setting<ULONG, SetBaudRate>(IOCTL_SERIAL_SET_BAUD_RATE),
    Setting<SERIAL_LINE_CONTROL, SetLineControl>(IOCTL_SERIAL_SET_LINE_CONTROL),
    Setting<SERIAL_TIMEOUTS, SetTimeouts>(IOCTL_SERIAL_SET_TIMEOUTS),
    Setting<SERIAL_CHARS, SerSetChars>(IOCTL_SERIAL_SET_CHARS),
    Setting<SERIAL_HANDFLOW, SetHandFlow>(IOCTL_SERIAL_SET_HANDFLOW),
    Setting<UCHAR, SerSetEscapeChar>(IOCTL_SERIAL_LSRMST_INSERT),

    FieldQuery<ULONG, &ComPortState::baudRate>(IOCTL_SERIAL_GET_BAUD_RATE),
    FieldQuery<SERIAL_LINE_CONTROL, &ComPortState::lineControl>(IOCTL_SERIAL_GET_LINE_CONTROL),
    FieldQuery<SERIAL_TIMEOUTS, &ComPortState::timeouts>(IOCTL_SERIAL_GET_TIMEOUTS),
    FieldQuery<SERIAL_CHARS, &ComPortState::specialChars>(IOCTL_SERIAL_GET_CHARS),
    FieldQuery<SERIAL_HANDFLOW, &ComPortState::handFlow>(IOCTL_SERIAL_GET_HANDFLOW),
    FieldQuery<ULONG, &ComPortState::waitMask>(IOCTL_SERIAL_GET_WAIT_MASK),
    FieldQuery<ULONG, &ComPortState::modemStatus>(IOCTL_SERIAL_GET_MODEMSTATUS),
    FieldQuery<ULONG, &ComPortState::lineShadow>(IOCTL_SERIAL_GET_DTRRTS),
    Query<SERIALPERF_STATS, SerGetStats>(IOCTL_SERIAL_GET_STATS),
    Query<SERIAL_STATUS, SerGetCommStatus>(IOCTL_SERIAL_GET_COMMSTATUS),
    Query<SERIAL_COMMPROP, SerGetProperties>(IOCTL_SERIAL_GET_PROPERTIES),
    Query<ULONG, GetConfigSize>(IOCTL_SERIAL_CONFIG_SIZE),

    Command<SetDtr<SerSetDtr>>(IOCTL_SERIAL_SET_DTR),
    Command<SetDtr<SerClearDtr>>(IOCTL_SERIAL_CLR_DTR),
    Command<SetRts<SerSetRts>>(IOCTL_SERIAL_SET_RTS),
    Command<SetRts<SerClearRts>>(IOCTL_SERIAL_CLR_RTS),
    Command<SerSetBreakOn>(IOCTL_SERIAL_SET_BREAK_ON),
    Command<SerSetBreakOff>(IOCTL_SERIAL_SET_BREAK_OFF),
    Command<SerHoldTransmitXoff>(IOCTL_SERIAL_SET_XOFF),
    Command<SerReleaseTransmitXoff>(IOCTL_SERIAL_SET_XON),
    Command<SerResetStats>(IOCTL_SERIAL_CLEAR_STATS),
    {IOCTL_SERIAL_RESET_DEVICE, 0, 0, [](Port&, IRP* irp) { return CompleteRequest(irp, STATUS_SUCCESS); }},

    {IOCTL_SERIAL_SET_QUEUE_SIZE, sizeof(SERIAL_QUEUE_SIZE), 0, SetQueueSize},
    {IOCTL_SERIAL_XOFF_COUNTER, sizeof(SERIAL_XOFF_COUNTER), 0, XoffCounter},
    {IOCTL_SERIAL_IMMEDIATE_CHAR, sizeof(UCHAR), 0, ImmediateChar},
    {IOCTL_SERIAL_SET_WAIT_MASK, sizeof(ULONG), 0, SetWaitMask},
    {IOCTL_SERIAL_WAIT_ON_MASK, 0, sizeof(ULONG), SerStartMaskRequest},
    {IOCTL_SERIAL_PURGE, sizeof(ULONG), 0, Purge},
};

} // namespace

NTSTATUS SerServeControlCode(Port& port, IRP* irp)
{
    const auto& request = IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl;
    if (irp->UserBuffer && request.OutputBufferLength == 0)
        return CompleteRequest(irp, STATUS_INVALID_BUFFER_SIZE);
    const auto entry = std::ranges::find(SERIAL_CODES, request.IoControlCode, &SerialCode::code);
    if (entry == std::end(SERIAL_CODES))
        return CompleteRequest(irp, STATUS_INVALID_PARAMETER);
    if (request.InputBufferLength < entry->inputSize || request.OutputBufferLength < entry->outputSize)
        return CompleteRequest(irp, STATUS_BUFFER_TOO_SMALL);
    return entry->serve(port, irp);
}
