// The port's control lines and flow control.
#include "driver/serial/lines.h"

#include "base/modulation.h"
#include "controller/core/entry_points.h"
#include "driver/serial/queue.h"
#include "driver/serial/receive.h"
#include "driver/serial/serial.h"
#include "driver/serial/wait.h"

#include <algorithm>

namespace {

constexpr uint32_t BREAK_MS = 1000;
constexpr int CHANGE_SHIFT = 4;

struct ModemLine {
    Circuit circuit;
    uint8_t bit;
    uint32_t event;
    /// The handshake that makes the line hold transmission, and that hold.
    uint32_t handshake, hold;
};

constexpr ModemLine MODEM_LINES[] = {
    {Circuit::CTS, MODEM_CTS, SERIAL_EV_CTS, SERIAL_CTS_HANDSHAKE, SERIAL_TX_WAITING_FOR_CTS},
    {Circuit::DSR, MODEM_DSR, SERIAL_EV_DSR, SERIAL_DSR_HANDSHAKE, SERIAL_TX_WAITING_FOR_DSR},
    {Circuit::DCD, MODEM_DCD, SERIAL_EV_RLSD, SERIAL_DCD_HANDSHAKE, SERIAL_TX_WAITING_FOR_DCD},
    {Circuit::RI, MODEM_RI, SERIAL_EV_RING},
};

// If the core has been out of reach for so long that the queue is full, the oldest change matters least.
void Signal(ComPortState& serial, LineSignal signal)
{
    if (serial.signalsAdded - serial.signalsTaken == serial.signals.size())
        ++serial.signalsTaken;
    serial.signals[serial.signalsAdded++ % serial.signals.size()] = signal;
}

/// DTR or RTS, and the operations that switch it.
struct ApplicationLine {
    uint8_t bit;
    bool (*raise)(Port&);
    bool (*lower)(Port&);
};

constexpr ApplicationLine DTR_LINE{SERIAL_DTR_STATE, SerSetDtr, SerClearDtr};
constexpr ApplicationLine RTS_LINE{SERIAL_RTS_STATE, SerSetRts, SerClearRts};

template <typename Word>
void SetBits(Word& word, uint32_t bits, bool set)
{
    word = static_cast<Word>(set ? word | bits : word & ~bits);
}

uint32_t DtrMode(const SERIAL_HANDFLOW& flow)
{
    return flow.ControlHandShake & SERIAL_DTR_MASK;
}

uint32_t RtsMode(const SERIAL_HANDFLOW& flow)
{
    return flow.FlowReplace & SERIAL_RTS_MASK;
}

bool Toggles(const ComPortState& serial)
{
    return RtsMode(serial.handFlow) == SERIAL_TRANSMIT_TOGGLE;
}

bool AtHighWater(const ComPortState& serial, uint32_t count)
{
    return count >= serial.ring.size - serial.handFlow.XoffLimit;
}

bool AtLowWater(const ComPortState& serial)
{
    return serial.ring.count <= static_cast<uint32_t>(serial.handFlow.XonLimit);
}

void HoldLine(Port& port, const ApplicationLine& line, bool held)
{
    SetBits(port.serial.linesHeld, line.bit, held);
    (held ? line.lower : line.raise)(port);
}

void StartHandshake(Port& port, const ApplicationLine& line)
{
    const ComPortState& serial = port.serial;
    if (AtHighWater(serial, serial.ring.count))
        HoldLine(port, line, true);
    else if (!(serial.linesHeld & line.bit) || AtLowWater(serial))
        HoldLine(port, line, false);
}

bool Sending(const ComPortState& serial)
{
    return serial.txHold & SERIAL_TX_WAITING_ON_BREAK || serial.writes.current;
}

void SerLowerRtsIfIdle(Port& port)
{
    if (Toggles(port.serial) && !Sending(port.serial))
        SerClearRts(port);
}

void LowerRtsSoon(ComPortState& serial)
{
    if (Toggles(serial))
        KeInsertQueueDpc(&serial.startRtsTimerDpc, nullptr, nullptr);
}

/// In the kernel's units of time.
uint32_t SerCharTime(const ComPortState& serial)
{
    constexpr uint32_t UNITS_PER_SECOND = 1000 * TIME_UNITS_PER_MS;
    const SERIAL_LINE_CONTROL& format = serial.lineControl;
    const uint32_t bits =
        1 + format.WordLength + (format.Parity != NO_PARITY) + (format.StopBits == STOP_BIT_1 ? 1 : 2);
    return ((UNITS_PER_SECOND - 1) / std::max<uint32_t>(serial.baudRate, 1) + 1) * bits;
}

void NTAPI SerStartRtsTimerDpc(KDPC*, void* context, void*, void*)
{
    Port& port = *static_cast<Port*>(context);
    const QueueLock lock;
    if (port.portOpen)
        port.serial.lowerRtsTimer.Set({.QuadPart = -int64_t{SerCharTime(port.serial)}});
}

void NTAPI SerPerhapsLowerRtsDpc(KDPC*, void* context, void*, void*)
{
    Port& port = *static_cast<Port*>(context);
    const QueueLock lock;
    DrvSyncWithIsr(port, [&] { SerLowerRtsIfIdle(port); });
}

/// The modem-status update as a change of the lines reports it; SerHandleModemStatus adds what follows a new hold.
void FollowModemStatus(Port& port)
{
    ComPortState& serial = port.serial;
    const uint8_t changed = serial.modemStatus & MODEM_LINE_BITS >> CHANGE_SHIFT;
    if (serial.escapeChar != 0 && changed != 0)
        for (const uint8_t byte : {serial.escapeChar, uint8_t{SERIAL_LSRMST_MST}, serial.modemStatus})
            SerStoreByte(port, byte);
    const uint32_t handshake = serial.handFlow.ControlHandShake;
    SetBits(serial.rxHold, RX_HOLD_DSR, handshake & SERIAL_DSR_SENSITIVITY && !(serial.modemStatus & MODEM_DSR));
    for (const ModemLine& line : MODEM_LINES) {
        if (changed & line.bit >> CHANGE_SHIFT)
            SerRecordEvents(port, line.event);
        SetBits(serial.txHold, line.hold, handshake & line.handshake && !(serial.modemStatus & line.bit));
    }
}

void ApplyDtrMode(Port& port)
{
    const uint32_t mode = DtrMode(port.serial.handFlow);
    if (mode == SERIAL_DTR_HANDSHAKE)
        return StartHandshake(port, DTR_LINE);
    SetBits(port.serial.linesHeld, SERIAL_DTR_STATE, false);
    if (mode == SERIAL_DTR_CONTROL)
        SerSetDtr(port);
}

void ApplyRtsMode(Port& port)
{
    const uint32_t mode = RtsMode(port.serial.handFlow);
    if (mode == SERIAL_RTS_HANDSHAKE)
        return StartHandshake(port, RTS_LINE);
    SetBits(port.serial.linesHeld, SERIAL_RTS_STATE, false);
    const bool up = mode == SERIAL_TRANSMIT_TOGGLE ? Sending(port.serial) : mode == SERIAL_RTS_CONTROL;
    (up ? SerSetRts : SerClearRts)(port);
}

/// Takes each group of the new settings that differs from the old. Under the pump lock.
void SerApplyHandFlow(Port& port, const SERIAL_HANDFLOW& wanted)
{
    ComPortState& serial = port.serial;
    const SERIAL_HANDFLOW old = std::exchange(serial.handFlow, wanted);
    if (DtrMode(old) != DtrMode(wanted))
        ApplyDtrMode(port);
    if (RtsMode(old) != RtsMode(wanted))
        ApplyRtsMode(port);
    if ((old.FlowReplace ^ wanted.FlowReplace) & SERIAL_AUTO_RECEIVE)
        SetBits(serial.rxHold, RX_HOLD_XOFF,
                wanted.FlowReplace & SERIAL_AUTO_RECEIVE && AtHighWater(serial, serial.ring.count));
    if (old.FlowReplace & ~wanted.FlowReplace & SERIAL_AUTO_TRANSMIT)
        serial.txHold &= ~SERIAL_TX_WAITING_FOR_XON;
}

uint32_t RateCode(uint32_t baudRate)
{
    constexpr uint32_t KNOWN_RATES[] = {75,    300,   600,   1200,  2400,   4800,   9600,
                                        14400, 19200, 38400, 57600, 230400, 460800, 921600};
    constexpr uint32_t TELETYPE_RATE = 110, SLOWEST_RATE = 75, USUAL_RATE = 115200;
    if (baudRate == TELETYPE_RATE)
        return RateBit(SLOWEST_RATE);
    return RateBit(std::ranges::count(KNOWN_RATES, baudRate) > 0 ? baudRate : USUAL_RATE);
}

} // namespace

void DrvSetCircuit(Port& port, Circuit circuit, bool on)
{
    Signal(port.serial, {Message::CIRCUIT_CHANGE, static_cast<uint32_t>(Raw(circuit)), on});
}

void DrvSetBreak(Port& port, uint32_t ms)
{
    Signal(port.serial, {Message::SEND_BREAK, Raw(BreakType::DESTRUCTIVE), ms});
}

bool SerSetDtr(Port& port)
{
    port.serial.lineShadow |= SERIAL_DTR_STATE;
    DrvSetCircuit(port, Circuit::DTR, true);
    return false;
}

bool SerClearDtr(Port& port)
{
    port.serial.lineShadow &= ~SERIAL_DTR_STATE;
    DrvSetCircuit(port, Circuit::DTR, false);
    return false;
}

bool SerSetRts(Port& port)
{
    port.serial.lineShadow |= SERIAL_RTS_STATE;
    DrvSetCircuit(port, Circuit::RTS, true);
    return false;
}

bool SerClearRts(Port& port)
{
    port.serial.lineShadow &= ~SERIAL_RTS_STATE;
    return false;
}

void SerRaiseRtsToSend(Port& port)
{
    if (Toggles(port.serial))
        SerSetRts(port);
}

void SerSetBreakOn(Port& port)
{
    SerRaiseRtsToSend(port);
    port.serial.txHold |= SERIAL_TX_WAITING_ON_BREAK;
    DrvSetBreak(port, BREAK_MS);
}

void SerSetBreakOff(Port& port)
{
    if (!(port.serial.txHold & SERIAL_TX_WAITING_ON_BREAK))
        return;
    DrvSetBreak(port, 0);
    port.serial.txHold &= ~SERIAL_TX_WAITING_ON_BREAK;
    SerLowerRtsIfIdle(port);
}

void SerHoldTransmitXoff(Port& port)
{
    port.serial.txHold |= SERIAL_TX_WAITING_FOR_XON;
    LowerRtsSoon(port.serial);
}

void SerApplyRxFlowControl(Port& port, uint32_t count)
{
    ComPortState& serial = port.serial;
    if (!AtHighWater(serial, count))
        return;
    if (DtrMode(serial.handFlow) == SERIAL_DTR_HANDSHAKE && !(serial.linesHeld & SERIAL_DTR_STATE))
        HoldLine(port, DTR_LINE, true);
    if (RtsMode(serial.handFlow) == SERIAL_RTS_HANDSHAKE && !(serial.linesHeld & SERIAL_RTS_STATE))
        HoldLine(port, RTS_LINE, true);
    if (serial.handFlow.FlowReplace & SERIAL_AUTO_RECEIVE)
        serial.rxHold |= RX_HOLD_XOFF;
}

void SerReleaseRxFlowControl(Port& port)
{
    if (!AtLowWater(port.serial))
        return;
    for (const ApplicationLine& line : {DTR_LINE, RTS_LINE})
        if (port.serial.linesHeld & line.bit)
            HoldLine(port, line, false);
    port.serial.rxHold &= ~RX_HOLD_XOFF;
}

void SerSetHandFlowSync(Port& port, const SERIAL_HANDFLOW& wanted)
{
    SerApplyHandFlow(port, wanted);
    SerHandleModemStatus(port);
}

uint8_t SerHandleModemStatus(Port& port)
{
    ComPortState& serial = port.serial;
    const bool wasHeld = serial.txHold != 0;
    FollowModemStatus(port);
    if (!wasHeld && serial.txHold != 0)
        LowerRtsSoon(serial);
    return serial.modemStatus;
}

// The change bits stand in the status only while the change is passed on.
void DrvOnModemStatus(Port& port, Circuit circuit, bool on)
{
    ComPortState& serial = port.serial;
    const auto line = std::ranges::find(MODEM_LINES, circuit, &ModemLine::circuit);
    DrvSyncWithIsr(port, [&] {
        if (line != std::end(MODEM_LINES) && on != ((serial.modemStatus & line->bit) != 0))
            serial.modemStatus ^= line->bit | line->bit >> CHANGE_SHIFT;
        FollowModemStatus(port);
        serial.modemStatus &= MODEM_LINE_BITS;
    });
}

void SerClearHolds(Port& port)
{
    DrvSyncWithIsr(port, [&] { port.serial.txHold = port.serial.rxHold = port.serial.linesHeld = 0; });
}

void SerSignalFormat(Port& port)
{
    constexpr uint32_t TWO_STOP_BITS = Bit(5);
    const SERIAL_LINE_CONTROL& line = port.serial.lineControl;
    const uint32_t format = FORMAT_DATA_BITS.Placed(line.WordLength - MIN_DATA_BITS) |
                            FORMAT_PARITY.Placed(line.Parity) | (line.StopBits != STOP_BIT_1 ? TWO_STOP_BITS : 0);
    Signal(port.serial, {Message::SET_DTE_FORMAT, RateCode(port.serial.baudRate), format});
}

void DrvSetBaudRate(Port& port)
{
    DrvSyncWithIsr(port, [&] { SerSignalFormat(port); });
    SerFlushSignals(port);
}

// The unlocked look at the counts can only miss a signal whose sender is about to deliver it.
void SerDeliverSignals(Port& port)
{
    ComPortState& serial = port.serial;
    while (serial.signalsTaken != serial.signalsAdded) {
        const LineSignal signal =
            DrvSyncWithIsr(port, [&] { return serial.signals[serial.signalsTaken++ % serial.signals.size()]; });
        CoreMessage message{signal.type, signal.first, signal.second};
        CorePostMessage(message);
    }
}

void SerFlushSignals(Port& port)
{
    if (port.serial.signalsTaken == port.serial.signalsAdded)
        return;
    if (const OutermostCoreLock lock(port); lock)
        SerDeliverSignals(port);
}

void SerInitializeLines(Port& port)
{
    KeInitializeDpc(&port.serial.startRtsTimerDpc, SerStartRtsTimerDpc, &port);
    port.serial.lowerRtsTimer.Initialize(SerPerhapsLowerRtsDpc, &port);
}

void SerCancelTimers(Port& port)
{
    // The others end with their requests.
    const QueueLock lock;
    port.serial.lowerRtsTimer.Cancel();
}
