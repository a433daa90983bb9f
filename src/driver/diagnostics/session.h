// The session recording: a port's trace records as lines of text, for a file or a client of the control device.
#pragma once

#include "base/trace.h"
#include "kernel/timer_thread.h"

struct ModemDeviceExtension;

/// Used under the core lock, which the interrupt routine's sample service is refused while anyone holds it, so no
/// record breaks into another or into a reader. The writer never waits for its readers: one that falls behind loses the
/// oldest lines, whole.
struct SessionRing {
    struct Storage;

    Storage* storage;
    /// Bytes written and read so far; they wrap.
    uint32_t writePos, readPos;
    /// Where the recorder's last look at the ring began.
    uint32_t peekPos;
    /// The writer has overtaken the readers since they last looked.
    bool lapped;
    bool readerInsideLine;
};

struct Session {
    SessionRing ring;
    HANDLE sessionFile;
    TimerThread thread;

    Event readerEvent;
    std::atomic<bool> waitingForReader;
};

void RecInitializeSession(ModemDeviceExtension& port);

/// Does nothing if the port has a ring. Without memory its records go on being dropped.
void RecAllocRing(ModemDeviceExtension& port);
/// When the instance has gone.
void RecFreeRing(ModemDeviceExtension& port);

/// Adds a record, if the ring exists.
void RecWriteTrace(SessionRing& ring, const TraceRecord& record);

/// Takes pending text and answers how much.
size_t RecReadRing(SessionRing& ring, Bytes out);
/// Points at the pending text and answers how much of it lies before the ring's end, taking nothing.
size_t RecPeekRing(SessionRing& ring, const uint8_t*& span);
/// Takes `count` bytes from where the last look began.
void RecAdvanceRing(SessionRing& ring, size_t count);

/// Starts writing the file, if the port's options ask for one.
void RecStartSessionFile(ModemDeviceExtension& port);
/// Writes what is left, and closes it.
void RecStopSessionFile(ModemDeviceExtension& port);

/// Whether a client asked for the recording within the time.
bool DrvWaitForReader(ModemDeviceExtension& port, uint32_t ms);
void XfaceSignalReader(ModemDeviceExtension& port);
