// The line rings and their reports.
#include "link/line_rings.h"

#include <utility>

namespace {

void Notify(IoEvent event)
{
    Report(LineRings().statusSink, Status::IO, event);
}

void Wake(LineRing& ring, IoEvent event)
{
    if (std::exchange(ring.waiting, false))
        Notify(event);
}

void Flush(LineRing& ring)
{
    ring.bytes.Clear();
    ring.frameCount = 0;
}

/// Removes the oldest frame and answers how much of it the buffer took.
int TakeFrame(LineRing& ring, Bytes buffer)
{
    const int length = ring.frameLengths.front();
    const int stored = ring.bytes.Read(buffer.first(std::min(length, Count(buffer))));
    ring.bytes.Skip(length - stored);
    std::shift_left(ring.frameLengths.begin(), ring.frameLengths.begin() + ring.frameCount--, 1);
    return stored;
}

int PutReceived(ConstBytes bytes, bool asFrame)
{
    LineRing& ring = LineRings().rxLineRing;
    if (Count(bytes) > ring.bytes.Space() || (asFrame && ring.frameCount == MAX_QUEUED_FRAMES)) {
        Notify(IoEvent::RX_OVERFLOW);
        return 0;
    }
    ring.bytes.Write(bytes);
    if (asFrame)
        ring.frameLengths[ring.frameCount++] = static_cast<uint16_t>(bytes.size());
    Wake(ring, IoEvent::READ_READY);
    return Count(bytes);
}

} // namespace

void CoreInitDataRings(StatusSink statusSink)
{
    LineRings().statusSink = statusSink;
    CoreResetRxRing();
    CoreResetTxRing();
}

void CoreResetRxRing()
{
    Flush(LineRings().rxLineRing);
    LineRings().rxLineRing.waiting = false;
}

void CoreResetTxRing()
{
    CoreFlushTxRing();
    LineRings().txLineRing.waiting = false;
}

void CoreFlushTxRing()
{
    Flush(LineRings().txLineRing);
}

int CorePutTxBytes(ConstBytes bytes)
{
    LineRing& ring = LineRings().txLineRing;
    const int taken = ring.bytes.Write(bytes);
    ring.waiting |= taken < Count(bytes);
    return taken;
}

int CoreGetRxBytes(Bytes buffer)
{
    LineRing& ring = LineRings().rxLineRing;
    const int given = ring.bytes.Read(buffer);
    ring.waiting |= ring.bytes.Empty();
    return given;
}

int CoreReadRxFrame(Bytes buffer)
{
    LineRing& ring = LineRings().rxLineRing;
    ring.waiting |= ring.frameCount == 0;
    return ring.frameCount ? TakeFrame(ring, buffer) : 0;
}

int CoreRxRingCount()
{
    return LineRings().rxLineRing.bytes.Size();
}

int CorePumpGetTxBytes(Bytes buffer)
{
    LineRing& ring = LineRings().txLineRing;
    if (ring.bytes.Empty())
        return 0;
    const int given = ring.bytes.Read(buffer);
    if (ring.bytes.Empty())
        Notify(IoEvent::TX_DRAINED);
    Wake(ring, IoEvent::SPACE_AVAILABLE);
    return given;
}

int CorePumpGetTxFrame(Bytes buffer)
{
    LineRing& ring = LineRings().txLineRing;
    if (ring.frameCount == 0)
        return 0;
    if (ring.frameLengths.front() > Count(buffer))
        Report(LineRings().statusSink, Status::FRAMING, FramingEvent::FRAME_TOO_LONG);
    const int given = TakeFrame(ring, buffer);
    if (ring.frameCount == 0)
        Notify(IoEvent::TX_DRAINED);
    Wake(ring, IoEvent::SPACE_AVAILABLE);
    return given;
}

int CorePumpPutRxBytes(ConstBytes bytes)
{
    return PutReceived(bytes, false);
}

int CorePumpPutRxFrame(ConstBytes frame)
{
    return PutReceived(frame, true);
}
