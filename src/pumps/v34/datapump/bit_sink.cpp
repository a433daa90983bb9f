// The receive bit path, its J detector and the auxiliary channel.
#include "pumps/v34/datapump/bit_sink.h"

#include "base/core.h"
#include "pumps/v34/datapump/training_signals.h"

#include <bit>

namespace {

constexpr uint64_t FOUR_PERIODS = 0x0001000100010001;
/// One of the eight marker bits may be damaged.
constexpr int MIN_RATE_CHANGE_MARKERS = 7;

void DeliverToHost(V34BitSink& sink, Bytes bytes)
{
    sink.hostRxSink(bytes);
    CoreTrace(Trace::RX_OCTETS, bytes);
}

void DetectJ(V34BitSink& sink, Bytes bytes)
{
    sink.descrambler(bytes, bytes, sink.descramblerState);
    for (const uint8_t byte : bytes) {
        for (int i = 0; i < 8; ++i) {
            sink.jWindow = sink.jWindow >> 1 | static_cast<uint64_t>(byte >> i) << 63;
            if (sink.jWindow == PATTERN_J4 * FOUR_PERIODS)
                sink.eventHandler({V34EventType::J4});
            else if (sink.jWindow == PATTERN_J16 * FOUR_PERIODS)
                sink.eventHandler({V34EventType::J16});
            else if (sink.jWindow >> 48 == PATTERN_J_PRIME)
                sink.eventHandler({V34EventType::J_PRIME});
        }
    }
    CoreTrace(Trace::RX_OCTETS, bytes);
}

void UnpackAuxData(V34BitSink& sink, uint64_t block)
{
    for (int i = 0; i < AUX_BLOCK_BITS; ++i) {
        if (!(AUX_DATA_BITS >> i & 1))
            continue;
        sink.auxAccumulator = static_cast<uint8_t>(sink.auxAccumulator >> 1 | (block >> i) << 7);
        if (++sink.auxBitCount == 8) {
            CoreCallDataSink({&sink.auxAccumulator, 1});
            sink.auxBitCount = 0;
        }
    }
}

} // namespace

void V34RxInitBitSink(V34BitSink& sink, Role role, V34EventHandler eventHandler)
{
    sink.descrambler = V34DescramblerOf(role);
    sink.eventHandler = eventHandler;
    V34RxResetBitSink(sink);
}

void V34RxResetBitSink(V34BitSink& sink)
{
    sink = {.hostRxSink = sink.hostRxSink, .eventHandler = sink.eventHandler, .descrambler = sink.descrambler};
}

void V34RxSelectDataSink(V34BitSink& sink)
{
    sink.rxSink = DeliverToHost;
}

void V34RxSelectFramedDataSink(V34BitSink& sink, bool auxFraming)
{
    V34RxSelectDataSink(sink);
    sink.auxFraming = auxFraming;
    sink.auxPosition = sink.auxBitCount = 0;
}

void V34RxSelectJDetector(V34BitSink& sink)
{
    sink.jWindow = sink.descramblerState = 0;
    sink.rxSink = DetectJ;
}

void V34RxDeliverAuxBits(V34BitSink& sink, uint8_t byte)
{
    if (!sink.auxFraming) {
        CoreCallDataSink({&byte, 1});
        return;
    }
    sink.auxBlock[sink.auxPosition++] = byte;
    if (sink.auxPosition < AUX_BLOCK_BYTES)
        return;
    sink.auxPosition = 0;
    const uint64_t block = V34AuxBlockBits(sink.auxBlock);
    if (std::popcount(block & AUX_MARKER_BITS) >= MIN_RATE_CHANGE_MARKERS)
        sink.eventHandler({.type = V34EventType::RATE_CHANGE_FRAME, .bytes = sink.auxBlock});
    else
        UnpackAuxData(sink, block);
}
