// The session recording: a port's trace records as lines of text, for a file or a client of the control device.
#pragma once

#include "base/trace.h"
#include "kernel/timer_thread.h"

struct ModemDeviceExtension;

/// Used under the core lock. A reader that falls behind loses the oldest lines, whole.
struct SessionRing {
    struct Storage;

    Storage* storage;
    /// Bytes written and read so far; they wrap.
    uint32_t writePos, readPos;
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

/// Takes pending text and answers how much.
size_t RecReadRing(SessionRing& ring, Bytes out);

/// Starts writing the file, if the port's options ask for one.
void RecStartSessionFile(ModemDeviceExtension& port);
/// Writes what is left, and closes it.
void RecStopSessionFile(ModemDeviceExtension& port);

/// Whether a client asked for the recording within the time.
bool DrvWaitForReader(ModemDeviceExtension& port, uint32_t ms);
void XfaceSignalReader(ModemDeviceExtension& port);
