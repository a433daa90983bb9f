// The Windows serial device interface: its control codes and the records that they carry.
#pragma once

#include "ntdef.h"

constexpr ULONG SerialControlCode(ULONG function)
{
    return 0x1B << 16 | function << 2;
}

enum : ULONG {
    IOCTL_SERIAL_SET_BAUD_RATE = SerialControlCode(1),
    IOCTL_SERIAL_SET_QUEUE_SIZE = SerialControlCode(2),
    IOCTL_SERIAL_SET_LINE_CONTROL = SerialControlCode(3),
    IOCTL_SERIAL_SET_BREAK_ON = SerialControlCode(4),
    IOCTL_SERIAL_SET_BREAK_OFF = SerialControlCode(5),
    IOCTL_SERIAL_IMMEDIATE_CHAR = SerialControlCode(6),
    IOCTL_SERIAL_SET_TIMEOUTS = SerialControlCode(7),
    IOCTL_SERIAL_GET_TIMEOUTS = SerialControlCode(8),
    IOCTL_SERIAL_SET_DTR = SerialControlCode(9),
    IOCTL_SERIAL_CLR_DTR = SerialControlCode(10),
    IOCTL_SERIAL_RESET_DEVICE = SerialControlCode(11),
    IOCTL_SERIAL_SET_RTS = SerialControlCode(12),
    IOCTL_SERIAL_CLR_RTS = SerialControlCode(13),
    IOCTL_SERIAL_SET_XOFF = SerialControlCode(14),
    IOCTL_SERIAL_SET_XON = SerialControlCode(15),
    IOCTL_SERIAL_GET_WAIT_MASK = SerialControlCode(16),
    IOCTL_SERIAL_SET_WAIT_MASK = SerialControlCode(17),
    IOCTL_SERIAL_WAIT_ON_MASK = SerialControlCode(18),
    IOCTL_SERIAL_PURGE = SerialControlCode(19),
    IOCTL_SERIAL_GET_BAUD_RATE = SerialControlCode(20),
    IOCTL_SERIAL_GET_LINE_CONTROL = SerialControlCode(21),
    IOCTL_SERIAL_GET_CHARS = SerialControlCode(22),
    IOCTL_SERIAL_SET_CHARS = SerialControlCode(23),
    IOCTL_SERIAL_GET_HANDFLOW = SerialControlCode(24),
    IOCTL_SERIAL_SET_HANDFLOW = SerialControlCode(25),
    IOCTL_SERIAL_GET_MODEMSTATUS = SerialControlCode(26),
    IOCTL_SERIAL_GET_COMMSTATUS = SerialControlCode(27),
    IOCTL_SERIAL_XOFF_COUNTER = SerialControlCode(28),
    IOCTL_SERIAL_GET_PROPERTIES = SerialControlCode(29),
    IOCTL_SERIAL_GET_DTRRTS = SerialControlCode(30),
    IOCTL_SERIAL_LSRMST_INSERT = SerialControlCode(31),
    IOCTL_SERIAL_CONFIG_SIZE = SerialControlCode(32),
    IOCTL_SERIAL_GET_COMMCONFIG = SerialControlCode(33),
    IOCTL_SERIAL_GET_STATS = SerialControlCode(35),
    IOCTL_SERIAL_CLEAR_STATS = SerialControlCode(36),

    IOCTL_SERIAL_INTERNAL_DO_WAIT_WAKE = SerialControlCode(1),
    IOCTL_SERIAL_INTERNAL_CANCEL_WAIT_WAKE = SerialControlCode(2),
    IOCTL_SERIAL_INTERNAL_BASIC_SETTINGS = SerialControlCode(3),
    IOCTL_SERIAL_INTERNAL_RESTORE_SETTINGS = SerialControlCode(4),
};

struct SERIAL_QUEUE_SIZE {
    ULONG InSize, OutSize;
};

struct SERIAL_LINE_CONTROL {
    UCHAR StopBits, Parity, WordLength;
};
enum : UCHAR { STOP_BIT_1, STOP_BITS_1_5, STOP_BITS_2 };
enum : UCHAR { NO_PARITY, ODD_PARITY, EVEN_PARITY, MARK_PARITY, SPACE_PARITY };

struct SERIAL_TIMEOUTS {
    ULONG ReadIntervalTimeout, ReadTotalTimeoutMultiplier, ReadTotalTimeoutConstant;
    ULONG WriteTotalTimeoutMultiplier, WriteTotalTimeoutConstant;
};

struct SERIAL_CHARS {
    UCHAR EofChar, ErrorChar, BreakChar, EventChar, XonChar, XoffChar;
};

struct SERIAL_HANDFLOW {
    ULONG ControlHandShake, FlowReplace;
    LONG XonLimit, XoffLimit;
};

// ControlHandShake.
constexpr ULONG SERIAL_DTR_CONTROL = 1, SERIAL_DTR_HANDSHAKE = 2, SERIAL_DTR_MASK = 3;
constexpr ULONG SERIAL_CTS_HANDSHAKE = 0x08, SERIAL_DSR_HANDSHAKE = 0x10, SERIAL_DCD_HANDSHAKE = 0x20;
constexpr ULONG SERIAL_DSR_SENSITIVITY = 0x40, SERIAL_ERROR_ABORT = 0x8000'0000;

// FlowReplace.
constexpr ULONG SERIAL_AUTO_TRANSMIT = 1, SERIAL_AUTO_RECEIVE = 2, SERIAL_ERROR_CHAR = 4, SERIAL_NULL_STRIPPING = 8;
constexpr ULONG SERIAL_BREAK_CHAR = 0x10, SERIAL_XOFF_CONTINUE = 0x8000'0000;
constexpr ULONG SERIAL_RTS_CONTROL = 0x40, SERIAL_RTS_HANDSHAKE = 0x80, SERIAL_TRANSMIT_TOGGLE = 0xC0;
constexpr ULONG SERIAL_RTS_MASK = 0xC0;

struct SERIAL_BASIC_SETTINGS {
    SERIAL_TIMEOUTS Timeouts;
    SERIAL_HANDFLOW HandFlow;
    ULONG RxFifo, TxFifo;
};

struct SERIAL_XOFF_COUNTER {
    ULONG Timeout;
    LONG Counter;
    UCHAR XoffChar;
};

struct SERIAL_STATUS {
    ULONG Errors, HoldReasons, AmountInInQueue, AmountInOutQueue;
    BOOLEAN EofReceived, WaitForImmediate;
};
constexpr ULONG SERIAL_ERROR_QUEUEOVERRUN = 8;
constexpr ULONG SERIAL_TX_WAITING_FOR_CTS = 1, SERIAL_TX_WAITING_FOR_DSR = 2, SERIAL_TX_WAITING_FOR_DCD = 4;
constexpr ULONG SERIAL_TX_WAITING_FOR_XON = 8, SERIAL_TX_WAITING_XOFF_SENT = 0x10, SERIAL_TX_WAITING_ON_BREAK = 0x20;
constexpr ULONG SERIAL_RX_WAITING_FOR_DSR = 0x40;

struct SERIALPERF_STATS {
    ULONG ReceivedCount, TransmittedCount;
    ULONG FrameErrorCount, SerialOverrunErrorCount, BufferOverrunErrorCount, ParityErrorCount;
};

struct SERIAL_COMMPROP {
    USHORT PacketLength, PacketVersion;
    ULONG ServiceMask, Reserved1, MaxTxQueue, MaxRxQueue, MaxBaud, ProvSubType, ProvCapabilities;
    ULONG SettableParams, SettableBaud;
    USHORT SettableData, SettableStopParity;
    ULONG CurrentTxQueue, CurrentRxQueue, ProvSpec1, ProvSpec2;
    WCHAR ProvChar[1];
};
constexpr ULONG SERIAL_SP_SERIALCOMM = 1, SERIAL_SP_RS232 = 1, SERIAL_BAUD_USER = 0x1000'0000;

constexpr ULONG SERIAL_EV_RXCHAR = 1, SERIAL_EV_RXFLAG = 2, SERIAL_EV_TXEMPTY = 4, SERIAL_EV_CTS = 8;
constexpr ULONG SERIAL_EV_DSR = 0x10, SERIAL_EV_RLSD = 0x20, SERIAL_EV_RING = 0x100, SERIAL_EV_RX80FULL = 0x400;
constexpr ULONG SERIAL_EV_EVENT2 = 0x1000;

constexpr ULONG SERIAL_PURGE_TXABORT = 1, SERIAL_PURGE_RXABORT = 2, SERIAL_PURGE_TXCLEAR = 4, SERIAL_PURGE_RXCLEAR = 8;
constexpr ULONG SERIAL_DTR_STATE = 1, SERIAL_RTS_STATE = 2;
/// The lines of IOCTL_SERIAL_GET_MODEMSTATUS, as a UART's modem status register has them.
constexpr ULONG SERIAL_MSR_CTS = 0x10, SERIAL_MSR_DSR = 0x20, SERIAL_MSR_RI = 0x40, SERIAL_MSR_DCD = 0x80;
constexpr UCHAR SERIAL_LSRMST_ESCAPE = 0, SERIAL_LSRMST_MST = 3;
