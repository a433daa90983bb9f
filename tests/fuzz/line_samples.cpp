// What the line may bring in every receive state: the real signal, spoilt in one way after another.
#include "signal/dsp/fixed_point.h"
#include "tests/fuzz/harness/moment.h"

#include <random>

void Fuzz(Input& input)
{
    Moment modem(input);
    std::minstd_rand random;
    for (int blocksLeft = 1500; blocksLeft > 0 && !input.Empty();) {
        const int kind = input.Below(5);
        const int blocks = 1 + input.Next();
        const int amount = input.Next<int16_t>();
        const int period = 2 + input.Next();
        blocksLeft -= blocks;
        if (kind == 0)
            modem.SkipRecorded(period);
        for (int n = 0; n < blocks * BLOCK_SAMPLES;) {
            auto block = modem.NextRecorded();
            for (Sample& x : block) {
                const int noise = Wrap16(int(random())) * amount >> 15;
                const int spoilt[] = {x, x * amount >> 8, x + noise, n++ * 7 % period * 2 < period ? amount : ~amount,
                                      x + amount};
                x = Saturate16(spoilt[kind]);
            }
            modem.Hear(block);
        }
    }
}
