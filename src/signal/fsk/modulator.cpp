// The FSK transmitter.
#include "signal/fsk/modulator.h"

#include "signal/dsp/filters.h"
#include "signal/dsp/oscillators.h"
#include "signal/dsp/vector.h"

#include <utility>

namespace {

constexpr uint8_t MARKS = 0xFF;

void StartBit(FskModulator& m, ByteSource source)
{
    if (m.bitsLeft == 0) {
        uint8_t octet = MARKS;
        source({&octet, 1});
        m.octet = octet;
        m.bitsLeft = 8;
    }
    m.step = PhaseStep(m.octet & 1 ? m.channel.markHz : m.channel.spaceHz, FRAME_RATE_HZ);
    m.bitClock += m.channel.bitLength;
    m.octet >>= 1;
    --m.bitsLeft;
}

} // namespace

void FskModulate(FskModulator& m, ByteSource source, Samples block)
{
    for (Samples rest = Samples{m.line}.subspan(FSK_TX_TAPS, block.size()); !rest.empty();) {
        if (m.bitClock >> 16 == 0)
            StartBit(m, source);
        const int run = std::min(m.bitClock >> 16, Count(rest));
        m.phase = DspCosineRamp(m.phase, m.step, rest.first(run));
        m.bitClock -= run << 16;
        rest = rest.subspan(run);
    }
    DspFirFilter(m.line, {m.channel.transmitFilter, FSK_TX_TAPS}, 15, block);
    DspSlide(m.line, block.size());
}

int FskCutOctet(FskModulator& m)
{
    constexpr int OCTET_BITS = 8;
    return OCTET_BITS - std::exchange(m.bitsLeft, 0);
}
