// The two small rings between the pump and the DTE. They carry the data while the controller is off, the frames of fax
// class 1, and the bytes of a local digital loop.
#pragma once

#include "base/byte_ring.h"
#include "base/status.h"

constexpr int LINE_RING_BYTES = 512;
constexpr int MAX_QUEUED_FRAMES = 15;

struct LineRing {
    ByteRing<LINE_RING_BYTES> bytes;
    std::array<uint16_t, MAX_QUEUED_FRAMES> frameLengths; ///< oldest first
    int frameCount;
    bool waiting; ///< the DTE was turned away, and wants to hear when it is worth trying again
};

struct LineRingState {
    LineRing rxLineRing;
    LineRing txLineRing;
    StatusSink statusSink;
};

LineRingState& LineRings();

void CoreInitDataRings(StatusSink statusSink);
void CoreResetRxRing();
void CoreResetTxRing();
/// Empties the ring, but still tells a waiting writer of the next read.
void CoreFlushTxRing();

// The DTE's side. Each answers how many bytes it moved.
int CorePutTxBytes(ConstBytes bytes);
int CoreGetRxBytes(Bytes buffer);
/// Drops what does not fit into the buffer.
int CoreReadRxFrame(Bytes buffer);
int CoreRxRingCount();

// The pump's side. Received bytes and frames are taken whole or not at all.
int CorePumpGetTxBytes(Bytes buffer);
int CorePumpGetTxFrame(Bytes buffer);
int CorePumpPutRxBytes(ConstBytes bytes);
int CorePumpPutRxFrame(ConstBytes frame);
