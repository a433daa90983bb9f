// The audio ring.
#include "signal/voice/sample_ring.h"

#include "signal/dsp/vector.h"

int SampleRing::Write(ConstSamples from)
{
    const int count = std::min(Count(from), Room());
    const int beforeWrap = std::min(count, SIZE - writeIndex);
    DspCopy(from.first(beforeWrap), Samples{samples}.subspan(writeIndex));
    DspCopy(from.subspan(beforeWrap, count - beforeWrap), samples);
    writeIndex = (writeIndex + count) % SIZE;
    return count;
}

int SampleRing::Read(Samples to)
{
    const int count = std::min(Count(to), Available());
    const int beforeWrap = std::min(count, SIZE - readIndex);
    const Samples rest = DspCopy(Samples{samples}.subspan(readIndex, beforeWrap), to);
    DspCopy(Samples{samples}.first(count - beforeWrap), rest);
    readIndex = (readIndex + count) % SIZE;
    return count;
}
