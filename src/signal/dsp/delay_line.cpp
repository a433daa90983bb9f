// The mirrored circular delay line.
#include "signal/dsp/delay_line.h"

#include "signal/dsp/vector.h"

namespace {

int Wrapped(const DspDelayLine& line, int position)
{
    if (position >= line.length)
        return position - line.length;
    return position < 0 ? position + line.length : position;
}

} // namespace

void DspDelayLineInit(DspDelayLine& line, int length, int extra, Samples buffer)
{
    line = {.base = buffer.data(), .length = length, .extra = extra};
    DspZero(buffer.first(length + extra));
}

void DspDelayLineSetTap(DspDelayLine& line, int tap, int delay)
{
    line.taps[tap] = Wrapped(line, line.write - delay);
}

void DspDelayLineAdvanceTap(DspDelayLine& line, int tap, int samples)
{
    line.taps[tap] = Wrapped(line, line.taps[tap] + samples);
}

void DspDelayLineWrite(DspDelayLine& line, ConstSamples block)
{
    const Samples buffer{line.base, static_cast<size_t>(line.length + line.extra)};
    DspCopy(block, buffer.subspan(line.write));
    if (line.write < line.extra)
        DspCopy(block.first(std::min(Count(block), line.extra - line.write)), buffer.subspan(line.length + line.write));
    line.write += Count(block);
    if (line.write >= line.length) {
        line.write -= line.length;
        DspCopy(buffer.subspan(line.length, line.write), buffer);
    }
}
