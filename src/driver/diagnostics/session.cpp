// The session recording's ring and file.
#include "driver/diagnostics/session.h"

#include "driver/diagnostics/trace_text.h"
#include "driver/modem_instance.h"
#include "kernel/pool.h"

#include <algorithm>

namespace {

constexpr uint32_t RING_BYTES = 1 << 20;
constexpr uint32_t FILE_INTERVAL_MS = 50;

} // namespace

struct SessionRing::Storage {
    uint8_t text[RING_BYTES];
    /// A record is formatted here, and cut if it does not fit.
    char line[8192];

    uint8_t& At(uint32_t position) { return text[position % RING_BYTES]; }
};

namespace {

// A reader that the writer has lapped starts again at the oldest line that is still whole. A line that the reader has
// begun keeps its line feed, so that the next one does not run on from it.
void CatchUp(SessionRing& ring)
{
    if (!std::exchange(ring.lapped, false))
        return;
    while (ring.storage->At(ring.readPos) != '\n')
        ++ring.readPos;
    ring.readPos += !ring.readerInsideLine;
}

void RecAppendTrace(SessionRing& ring, const TraceRecord& record)
{
    TextWriter line(ring.storage->line);
    StatFormatTraceLine(record, line);
    if (line.Length() == 0)
        return;
    for (const char c : std::string_view(line))
        ring.storage->At(ring.writePos++) = c;
    ring.storage->At(ring.writePos++) = '\n';
    // The writer never waits for its readers; it only keeps them within the text that is still there.
    if (ring.writePos - ring.readPos > RING_BYTES) {
        ring.readPos = ring.writePos - RING_BYTES;
        ring.lapped = true;
    }
}

// At most one ring's worth, since the core may be writing faster than the disk. The file is written from the ring
// itself, outside the core lock, so that the sample path never waits for the disk; the lock is taken once a span.
void WritePendingText(Port& port)
{
    SessionRing& ring = port.session.ring;
    const uint8_t* span;
    size_t count;
    {
        const CoreLock lock(port.hw);
        count = RecPeekRing(ring, span);
    }
    for (size_t written = 0; count > 0 && written < RING_BYTES;) {
        IO_STATUS_BLOCK result;
        if (port.session.sessionFile)
            ZwWriteFile(port.session.sessionFile, nullptr, nullptr, nullptr, &result, const_cast<uint8_t*>(span),
                        static_cast<ULONG>(count), nullptr, nullptr);
        written += count;
        const CoreLock lock(port.hw);
        RecAdvanceRing(ring, count);
        count = RecPeekRing(ring, span);
    }
}

void RecSessionThread(void* context)
{
    Port& port = *static_cast<Port*>(context);
    WritePendingText(port);
    port.session.thread.RunInMs(FILE_INTERVAL_MS);
}

HANDLE CreateSessionFile(const PortNames& names)
{
    WideText<sizeof names.portName + 24> path("\\??\\C:\\session.rec.", names.portName);
    OBJECT_ATTRIBUTES attributes = KernelObjectAttributes(path.String());
    IO_STATUS_BLOCK result;
    HANDLE file;
    const NTSTATUS status =
        ZwCreateFile(&file, FILE_WRITE_DATA | SYNCHRONIZE, &attributes, &result, nullptr, FILE_ATTRIBUTE_NORMAL,
                     FILE_SHARE_READ, FILE_OVERWRITE_IF, FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
    return NT_SUCCESS(status) ? file : nullptr;
}

} // namespace

void RecTrace(const TraceRecord& record)
{
    RecWriteTrace(CurrentPort().session.ring, record);
}

void RecWriteTrace(SessionRing& ring, const TraceRecord& record)
{
    if (ring.storage)
        RecAppendTrace(ring, record);
}

void RecInitializeSession(Port& port)
{
    port.session.thread.Initialize(RecSessionThread, &port);
    port.session.readerEvent.Initialize(SynchronizationEvent, false);
}

// A megabyte is not zeroed at a raised level: only text that was written is ever read.
void RecAllocRing(Port& port)
{
    const CoreLock lock(port.hw);
    if (SessionRing& ring = port.session.ring; !ring.storage)
        ring = {static_cast<SessionRing::Storage*>(
            ExAllocatePoolWithTag(NonPagedPool, sizeof(SessionRing::Storage), POOL_TAG))};
}

void RecFreeRing(Port& port)
{
    PoolFree(port.session.ring.storage);
    port.session.ring = {};
}

size_t RecReadRing(SessionRing& ring, Bytes out)
{
    if (!ring.storage)
        return 0;
    CatchUp(ring);
    const size_t count = std::min<size_t>(ring.writePos - ring.readPos, out.size());
    if (count == 0)
        return 0;
    const size_t beforeEnd = std::min<size_t>(count, RING_BYTES - ring.readPos % RING_BYTES);
    std::copy_n(&ring.storage->At(ring.readPos), beforeEnd, out.begin());
    std::copy_n(ring.storage->text, count - beforeEnd, out.begin() + beforeEnd);
    ring.readPos += static_cast<uint32_t>(count);
    ring.readerInsideLine = out[count - 1] != '\n';
    return count;
}

size_t RecPeekRing(SessionRing& ring, const uint8_t*& span)
{
    span = nullptr;
    if (!ring.storage)
        return 0;
    CatchUp(ring);
    ring.peekPos = ring.readPos;
    span = &ring.storage->At(ring.readPos);
    return std::min<size_t>(ring.writePos - ring.readPos, RING_BYTES - ring.readPos % RING_BYTES);
}

// The control device may have taken text meanwhile, and none of it is handed on twice. Text that the writer overwrote
// while the span was on its way is lost, but what follows the span is still whole.
void RecAdvanceRing(SessionRing& ring, size_t count)
{
    const uint32_t end = ring.peekPos + static_cast<uint32_t>(count);
    if (static_cast<int32_t>(end - ring.readPos) <= 0)
        return;
    ring.readPos = end;
    ring.lapped = false;
    ring.readerInsideLine = ring.storage->At(end - 1) != '\n';
}

void RecStartSessionFile(Port& port)
{
    constexpr uint32_t WANTED = Option::SESSION_RING | Option::SESSION_FILE;
    Session& session = port.session;
    if ((port.hw.hwOptions & WANTED) != WANTED || !session.thread.Start())
        return;
    session.sessionFile = CreateSessionFile(port.names);
    session.thread.RunInMs(0);
}

void RecStopSessionFile(Port& port)
{
    Session& session = port.session;
    session.thread.Stop();
    if (!session.sessionFile)
        return;
    WritePendingText(port);
    ZwClose(std::exchange(session.sessionFile, nullptr));
}

bool DrvWaitForReader(Port& port, uint32_t ms)
{
    Session& session = port.session;
    session.readerEvent.Clear();
    session.waitingForReader = true;
    const bool came = session.readerEvent.WaitMs(ms);
    session.waitingForReader = false;
    return came;
}

void XfaceSignalReader(Port& port)
{
    if (port.session.waitingForReader)
        port.session.readerEvent.Set();
}
