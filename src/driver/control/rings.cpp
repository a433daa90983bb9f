// The rings that the control device's clients read.
#include "driver/control/rings.h"

#include "kernel/pool.h"

#include <algorithm>

void StatusTextRing::Put(std::string_view line)
{
    for (size_t i = 0; i <= line.size(); ++i, writePos = (writePos + 1) % text.size())
        text[writePos] = i < line.size() ? line[i] : '\0';
}

size_t StatusTextRing::Read(Bytes out)
{
    if (readPos == writePos)
        return 0;
    size_t count = 0;
    while (count + 1 < out.size()) {
        const char c = text[std::exchange(readPos, (readPos + 1) % text.size())];
        out[count++] = c;
        if (count + 1 < out.size() && (c == '\0' || readPos == writePos))
            return count;
    }
    out[count] = '\0';
    return count + 1;
}

void CaptureRing::Put(ConstSamples pairs)
{
    if (!samples)
        return;
    for (const Sample sample : pairs.first(pairs.size() / 2 * 2))
        samples[std::exchange(writePos, (writePos + 1) % SAMPLES)] = sample;
}

size_t CaptureRing::Read(Bytes out)
{
    constexpr size_t PAIR_BYTES = 2 * sizeof(Sample);
    if (!samples)
        samples = PoolAllocate<Sample>(SAMPLES);
    size_t count = 0;
    for (; readPos != writePos && count + PAIR_BYTES <= out.size();
         count += PAIR_BYTES, readPos = (readPos + 2) % SAMPLES)
        __builtin_memcpy(&out[count], &samples[readPos], PAIR_BYTES);
    return count;
}

void CaptureRing::Free()
{
    PoolFree(samples);
    readPos = writePos = 0;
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
