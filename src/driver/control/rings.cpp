// The rings that the control device's clients read.
#include "driver/control/rings.h"

#include "driver/device_extension.h"
#include "kernel/pool.h"

#include <algorithm>

namespace {

constexpr size_t PAIR_BYTES = 2 * sizeof(Sample);

} // namespace

void StatPutText(Port& port, std::string_view text)
{
    StatusTextRing& ring = port.statusTextRing;
    if (text.empty())
        return;
    for (size_t i = 0; i <= text.size(); ++i, ring.writePos = (ring.writePos + 1) % ring.text.size())
        ring.text[ring.writePos] = i < text.size() ? text[i] : '\0';
}

size_t StatReadTextRing(Port& port, Bytes out)
{
    StatusTextRing& ring = port.statusTextRing;
    if (ring.readPos == ring.writePos)
        return 0;
    size_t count = 0;
    while (count + 1 < out.size()) {
        const char c = ring.text[std::exchange(ring.readPos, (ring.readPos + 1) % ring.text.size())];
        out[count++] = c;
        if (count + 1 < out.size() && (c == '\0' || ring.readPos == ring.writePos))
            return count;
    }
    out[count] = '\0';
    return count + 1;
}

void DrvPutCaptureSamples(Port& port, ConstSamples pairs)
{
    CaptureRing& ring = port.captureRing;
    if (!ring.samples)
        return;
    for (size_t i = 0; i + 1 < pairs.size(); i += 2, ring.writePos = (ring.writePos + 1) % CaptureRing::PAIRS)
        std::copy_n(&pairs[i], 2, &ring.samples[2 * ring.writePos]);
}

size_t XfaceReadCaptureRing(Port& port, Bytes out)
{
    CaptureRing& ring = port.captureRing;
    if (!ring.samples && (ring = {PoolAllocate<Sample>(2 * CaptureRing::PAIRS)}).samples == nullptr)
        return 0;
    const size_t count = std::min<size_t>(out.size() / PAIR_BYTES, (ring.writePos - ring.readPos) % CaptureRing::PAIRS);
    for (size_t i = 0; i < count; ++i, ring.readPos = (ring.readPos + 1) % CaptureRing::PAIRS)
        __builtin_memcpy(&out[i * PAIR_BYTES], &ring.samples[2 * ring.readPos], PAIR_BYTES);
    return count;
}

void CallAudioRing::Reset()
{
    readPos = writePos = 0;
    minimumFill = minimumFillSetting;
}

ConstSamples CallAudioRing::Take(size_t most)
{
    const size_t available = (writePos >= readPos ? writePos : samples.size()) - readPos;
    if (available < minimumFill)
        return {};
    minimumFill = 0;
    const ConstSamples taken(&samples[readPos], std::min(available, most));
    readPos = (readPos + taken.size()) % samples.size();
    return taken;
}
