// The receiver of MP and E (V.34 clause 10.1.3), which also takes the PCM modes' parameter frames.
#include "pumps/v34/datapump/bit_sink.h"

#include "base/core.h"
#include "pumps/v34/datapump/training_signals.h"

namespace {

using Phase = V34FrameReceiver::Phase;
using Header = V34FrameReceiver::Header;

constexpr int ZEROS_THAT_END_FRAMES = 16;

// Lengths in bytes, the CRC included, by the frame's first bit.
constexpr int MP_BYTES[] = {8, 20};
constexpr int VARIABLE_BYTES[] = {6, 4};

// The optional parts of a variable-length frame: their flags in its first byte, and their fixed sizes.
constexpr int FLAGS_BYTES = 4;
constexpr uint8_t HAS_MODULI = Bit(1);
constexpr uint8_t HAS_FILTERS = Bit(2);
constexpr uint8_t HAS_CONSTELLATIONS = Bit(3);
constexpr int MODULI_BYTES = 12;
constexpr int FILTER_HEADER_BYTES = 8;
constexpr int CONSTELLATION_HEADER_BYTES = 10;
constexpr int CONSTELLATIONS = 6;

/// What one bit completed.
enum class Found { NOTHING, FRAME, E, ZEROS };

Bytes BufferOf(V34FrameReceiver& frames)
{
    return frames.frameBuffer.empty() ? frames.builtInBuffer : frames.frameBuffer;
}

/// A header has arrived whole: lengthens the frame by what it announces and by the next header.
void FollowHeader(V34FrameReceiver& frames)
{
    const ConstBytes frame = BufferOf(frames).first(frames.frameBytes);
    int announced = 0;
    if (frames.headerStage == Header::FLAGS) {
        announced = frame[0] & HAS_MODULI ? MODULI_BYTES : 0;
    } else if (frames.headerStage == Header::FILTER_LENGTHS) {
        for (int back = 2; back <= FILTER_HEADER_BYTES; back += 2)
            announced += 2 * (frame[frame.size() - back] | (frame[frame.size() - back + 1] & 1) << 8);
    } else {
        for (const uint8_t points : frame.last(CONSTELLATIONS))
            announced += 2 * points;
    }

    if (frames.headerStage < Header::FILTER_LENGTHS && frame[0] & HAS_FILTERS) {
        frames.headerStage = Header::FILTER_LENGTHS;
        announced += FILTER_HEADER_BYTES;
    } else if (frames.headerStage < Header::CONSTELLATION_LENGTHS && frame[0] & HAS_CONSTELLATIONS) {
        frames.headerStage = Header::CONSTELLATION_LENGTHS;
        announced += CONSTELLATION_HEADER_BYTES;
    } else {
        frames.headerStage = Header::DONE;
    }
    frames.headerCheckpoint += announced;
    frames.frameLength = std::min(frames.frameLength + announced, V34FrameReceiver::MAX_VARIABLE_BYTES);
}

Found EndByte(V34FrameReceiver& frames)
{
    const Bytes buffer = BufferOf(frames);
    if (++frames.frameBytes == 1 && !frames.frameLengthFixed)
        frames.frameLength = (frames.variableLength ? VARIABLE_BYTES : MP_BYTES)[buffer[0] & 1];

    if (frames.frameBytes == frames.frameLength && DspCrc16Update(buffer.first(frames.frameBytes)) == 0) {
        frames.phase = Phase::AFTER_FRAME;
        frames.zeroRun = 0;
        frames.skip = frames.afterFrameSkip;
        return Found::FRAME;
    }
    if (frames.frameBytes >= std::min(frames.frameLength, Count(buffer)))
        frames.phase = Phase::HUNTING;
    else if (frames.variableLength && frames.headerStage != Header::DONE &&
             frames.frameBytes == frames.headerCheckpoint)
        FollowHeader(frames);
    return Found::NOTHING;
}

Found Collect(V34FrameReceiver& frames, bool bit)
{
    const int position = frames.wordBits;
    frames.wordBits = (position + 1) % FRAME_WORD_BITS;
    if (position == 0) {
        if (bit)
            frames.phase = Phase::HUNTING;
        return Found::NOTHING;
    }
    uint8_t& byte = BufferOf(frames)[frames.frameBytes];
    byte = static_cast<uint8_t>(byte >> 1 | bit << 7);
    return position % 8 == 0 ? EndByte(frames) : Found::NOTHING;
}

Found WatchAfterFrame(V34FrameReceiver& frames, bool bit)
{
    if (frames.skip > 0) {
        --frames.skip;
        return Found::NOTHING;
    }
    frames.zeroRun = bit ? 0 : frames.zeroRun + 1;
    if (frames.zeroRunArmed) {
        if (frames.zeroRun < frames.runLength)
            return Found::NOTHING;
        frames.zeroRunArmed = false;
        frames.phase = Phase::HUNTING;
        return Found::E;
    }
    if (bit || frames.zeroRun == ZEROS_THAT_END_FRAMES)
        frames.phase = Phase::HUNTING;
    return frames.zeroRun == ZEROS_THAT_END_FRAMES ? Found::ZEROS : Found::NOTHING;
}

Found TakeBit(V34FrameReceiver& frames, bool bit)
{
    if (!bit && frames.ones >= FRAME_SYNC_BITS) {
        frames.phase = Phase::COLLECTING;
        frames.frameBytes = frames.wordBits = 0;
        frames.headerStage = Header::FLAGS;
        frames.headerCheckpoint = FLAGS_BYTES;
    }
    frames.ones = bit ? frames.ones + 1 : 0;

    const Found found = frames.phase == Phase::COLLECTING    ? Collect(frames, bit)
                        : frames.phase == Phase::AFTER_FRAME ? WatchAfterFrame(frames, bit)
                                                             : Found::NOTHING;
    return found == Found::NOTHING && !frames.zeroRunArmed && frames.ones == frames.runLength ? Found::E : found;
}

void ReceiveFrames(V34BitSink& sink, Bytes bytes)
{
    V34FrameReceiver& frames = sink.frames;
    int following = 8 * Count(bytes);
    frames.eInBatch = false;
    for (uint8_t& byte : bytes) {
        const uint32_t stateBefore = sink.descramblerState;
        sink.descrambler({&byte, 1}, {&byte, 1}, sink.descramblerState);
        for (int i = 0; i < 8; ++i) {
            --following;
            const Found found = TakeBit(frames, byte >> i & 1);
            if (found == Found::FRAME) {
                sink.eventHandler({V34EventType::FRAME, frames.frameBytes, BufferOf(frames).first(frames.frameBytes)});
            } else if (found == Found::ZEROS) {
                sink.eventHandler({V34EventType::ZEROS_AFTER_FRAME, following});
            } else if (found == Found::E && !frames.eInBatch) {
                frames.eInBatch = true;
                sink.eventHandler({V34EventType::E, following, {}, i == 7 ? sink.descramblerState : stateBefore});
            }
        }
    }
    CoreTrace(Trace::RX_OCTETS, bytes);
}

} // namespace

void V34RxSelectPatternDetector(V34BitSink& sink)
{
    sink.descramblerState = 0;
    sink.frames = {.afterFrameSkip = sink.frames.afterFrameSkip, .runLength = E_BITS};
    sink.rxSink = ReceiveFrames;
}
