#include "pumps/classic/v32/scanner.h"

#include "signal/dsp/vector.h"

namespace {

using namespace RateBits;

/// Three bytes hold a word at any of eight offsets.
uint32_t Window(const V32Scanner& scanner, int start)
{
    return scanner.bytes[start] | scanner.bytes[start + 1] << 8 | scanner.bytes[start + 2] << 16;
}

/// Answers whether it took an E word.
bool TakeWord(V32Scanner& scanner)
{
    const uint32_t oldest = Window(scanner, 0), newest = Window(scanner, 6);
    if (oldest != Window(scanner, 2))
        return false;
    for (int offset = 1; offset <= 8; ++offset) {
        const auto word = static_cast<RateWord>(newest >> offset);
        const RateWord sync = word & SYNC_MASK;
        if ((oldest >> offset & SYNC_MASK) != R_SYNC || (sync != R_SYNC && sync != E_SYNC))
            continue;
        scanner.receivedWord = word;
        if (sync == E_SYNC)
            return scanner.endSequenceSeen = true;
        scanner.rateSequenceSeen = true;
    }
    return false;
}

} // namespace

void V32Scan(V32Scanner& scanner, ConstBytes bytes)
{
    bool ended = false;
    for (const uint8_t& byte : bytes) {
        DspShiftIn(scanner.bytes, ConstBytes{&byte, 1});
        ended = ended || TakeWord(scanner);
    }
}
