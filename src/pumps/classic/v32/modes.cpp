#include "pumps/classic/v32/modes.h"

#include <algorithm>

namespace {

using enum V32Mode;
using namespace RateBits;

struct Rate {
    V32Mode mode;
    uint16_t bps;
    RateWord bit;
    RateWord endWord;
    V32ErrorLevels levels;
};

/// In order of preference.
constexpr Rate RATES[] = {
    {BPS_19200, 19200, 0x4000, 0xC99F, {19, 28, 14}},  {BPS_16800, 16800, 0x2000, 0xA99F, {38, 57, 14}},
    {BPS_14400, 14400, 0x1000, 0x999F, {82, 123, 28}}, {BPS_12000, 12000, 0x0400, 0x8D9F, {165, 247, 61}},
    {BPS_9600, 9600, 0x0040, 0x89DF, {330, 495, 123}}, {BPS_9600_UNCODED, 9600, 0x0040, 0x88CF, {165, 247, 0}},
    {BPS_7200, 7200, 0x0200, 0x8B9F, {660, 990, 247}}, {BPS_4800, 4800, 0x0020, 0x88AF, {1305, 1957, 495}},
};

constexpr Rate NO_RATE{SILENCE, 0, 0, E_SYNC, {0, UINT16_MAX, 0}};

template <typename Test>
const Rate& FirstRate(Test test)
{
    const auto found = std::ranges::find_if(RATES, test);
    return found == std::end(RATES) ? NO_RATE : *found;
}

const Rate& RateOf(V32Mode mode)
{
    return FirstRate([=](const Rate& rate) { return rate.mode == mode; });
}

/// The two forms of 9600 bit/s share a bit, and the trellis bit tells them apart.
bool Offers(RateWord word, const Rate& rate)
{
    return (word & rate.bit) && rate.mode != (word & TRELLIS ? BPS_9600_UNCODED : BPS_9600);
}

const Rate& HighestRate(RateWord word)
{
    return FirstRate([=](const Rate& rate) { return Offers(word, rate); });
}

} // namespace

int V32BitsPerSymbol(V32Mode mode)
{
    return std::max(RateOf(mode).bps / V32_BAUD, 2);
}

RateMask V32RateCodeToBit(V32Mode mode)
{
    return RateBit(RateOf(mode).bps);
}

RateWord V32BuildLocalRateWord(RateMask rates, bool v32bis)
{
    RateWord word = R_SYNC | ALWAYS_OFFERED | TRELLIS;
    for (const Rate& rate : RATES)
        if (rates & RateBit(rate.bps))
            word |= rate.bit;
    return v32bis ? word : word & ~(TRELLIS | V32BIS_RATES);
}

V32Mode V32RateWordToCode(RateWord word)
{
    return HighestRate(word).mode;
}

RateWord V32RateWordToEndWord(RateWord word)
{
    return HighestRate(word).endWord;
}

bool V32RatePermitted(V32Mode mode, int32_t mse, int scale)
{
    return mse >> 8 < scale * RateOf(mode).levels.granted;
}

RateWord V32RatesPermitted(RateWord word, int32_t mse, int scale)
{
    if (!V32RatePermitted(BPS_4800, mse, scale))
        return R_SYNC;
    if (!(word & TRELLIS))
        word &= ~V32BIS_RATES;
    for (const Rate& rate : RATES)
        if (Offers(word, rate) && !V32RatePermitted(rate.mode, mse, scale))
            word &= ~rate.bit;
    return word;
}

V32ErrorLevels V32ErrorLevelsOf(V32Mode mode)
{
    return RateOf(mode).levels;
}
