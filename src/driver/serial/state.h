// The state of the COM port. There is no UART: the byte pump plays the part of a serial interrupt routine.
//
// The requests and their timers are guarded by the system's cancel spin lock (QueueLock), and all that the byte pump
// touches by the pump lock (DrvSyncWithIsr), which is taken inside it.
#pragma once

#include "base/message.h"
#include "kernel/sync.h"

#include <atomic>

struct ModemDeviceExtension;
class QueueLock;

/// Requests that are served one after another.
struct RequestQueue {
    /// Starts a request that reaches the head of the queue. Answers STATUS_PENDING if it leaves the request in
    /// progress, else the request's final status.
    NTSTATUS (*start)(ModemDeviceExtension&, QueueLock&, IRP*);
    /// Ends the current request with the status given and answers the one to start next, if any.
    IRP* (*next)(ModemDeviceExtension&, QueueLock&, NTSTATUS);
    IRP* current;
    LIST_ENTRY waiting;
};

/// A timer's DPC may still run after its request has ended, so it asks Expired before it acts.
class RequestTimer {
public:
    void Initialize(PKDEFERRED_ROUTINE routine, void* context);
    void Set(LARGE_INTEGER due);
    void Cancel();
    bool Expired() { return armed && KeReadStateTimer(&timer); }

private:
    KTIMER timer;
    KDPC dpc;
    bool armed;
};

/// A request's buffer while the byte pump works through it.
struct Transfer {
    Bytes buffer;
    size_t done;

    Bytes Rest() const { return buffer.subspan(done); }
    bool Active() const { return done < buffer.size(); }
    bool Finished() const { return !buffer.empty() && done == buffer.size(); }
};

/// One writer, the byte pump, appends; one reader, under the cancel spin lock, copies out without the pump lock and
/// then consumes under it. Only the pump lock moves `readPos` or lowers `count`.
struct ReceiveRing {
    uint8_t* start;
    uint32_t size;
    uint32_t readPos;
    uint32_t count;

    uint8_t& At(uint32_t offset) const { return start[(readPos + offset) % size]; }
    /// The byte pump leaves the rest to the status escapes.
    uint32_t Level80() const { return size / 4 * 3 + size / 16; }

    /// For the reader, who may look without the pump lock: the bytes it sees are all stored.
    uint32_t Held() { return std::atomic_ref(count).load(std::memory_order_acquire); }
    void Append(uint8_t byte)
    {
        At(count) = byte;
        std::atomic_ref(count).store(count + 1, std::memory_order_release);
    }
};

/// A change of the application's settings or lines that the core has yet to be told.
struct LineSignal {
    Message type;
    uint32_t first, second;
};

/// ComPortState::rxHold, like txHold, uses the bits of the communication status.
constexpr uint32_t RX_HOLD_XOFF = SERIAL_TX_WAITING_XOFF_SENT;
constexpr uint32_t RX_HOLD_DSR = SERIAL_RX_WAITING_FOR_DSR;

/// The lines in ComPortState::modemStatus. Four bits lower stands each one's change bit, while a change is passed on.
constexpr uint8_t MODEM_CTS = 0x10;
constexpr uint8_t MODEM_DSR = 0x20;
constexpr uint8_t MODEM_RI = 0x40;
constexpr uint8_t MODEM_DCD = 0x80;
constexpr uint8_t MODEM_LINE_BITS = MODEM_CTS | MODEM_DSR | MODEM_RI | MODEM_DCD;

struct ComPortState {
    // Under the cancel spin lock.
    RequestQueue reads, writes;
    IRP* currentXoff;
    IRP* currentWait;
    /// The characters of all unfinished requests of the write queue.
    uint32_t queuedOutChars;
    SERIAL_TIMEOUTS timeouts;
    RequestTimer readTimer, intervalTimer, writeTimer, xoffTimer, lowerRtsTimer;
    /// The current read's interval time-out, and when it last found a new byte.
    uint32_t intervalMs, lastCharTick;
    size_t readLastCount;

    // Each finishes a request that the byte pump has served.
    KDPC writeCompleteDpc, readCompleteDpc, xoffCompleteDpc, waitCompleteDpc;
    KDPC errorDpc;
    KDPC startRtsTimerDpc;

    // Under the pump lock.
    InterruptLock pumpLock;
    Transfer reading, writing;
    ReceiveRing ring;
    uint32_t xoffCountLeft;

    uint32_t waitMask;
    uint32_t eventHistory;
    bool waitArmed;
    uint32_t waitResult;

    uint32_t baudRate;
    SERIAL_LINE_CONTROL lineControl;
    SERIAL_CHARS specialChars;
    SERIAL_HANDFLOW handFlow;
    uint8_t escapeChar;

    uint8_t modemStatus;
    /// SERIAL_DTR_STATE and SERIAL_RTS_STATE: the lines that are up, and those held down to stop reception.
    uint8_t lineShadow, linesHeld;
    uint32_t txHold, rxHold;
    uint32_t errorWord;
    SERIALPERF_STATS perfStats;

    std::array<LineSignal, 16> signals;
    uint32_t signalsAdded, signalsTaken;
};
