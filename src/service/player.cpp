#include "service/player.h"

#include <algorithm>

void SvcPlayer::SvcOpenPlayer()
{
    if (wave)
        return;
    ringIndex = writePosition = 0;
    wave = host.OpenWave(SvcWaveDirection::PLAY, CODEC_RATE_HZ);
}

std::optional<int> SvcPlayer::FreeSlot()
{
    for (int tried = 0; tried < SVC_WAVE_SLOTS; ++tried) {
        const int slot = ringIndex;
        ringIndex = (ringIndex + 1) % SVC_WAVE_SLOTS;
        if (wave->Done(slot))
            return slot;
    }
    return {};
}

int SvcPlayer::Queued()
{
    int queued = 0;
    for (int slot = 0; slot < SVC_WAVE_SLOTS; ++slot)
        queued += wave->Done(slot) ? 0 : slotLengths[slot];
    return queued;
}

void SvcPlayer::SvcQueuePlayback(ConstSamples samples)
{
    while (wave && !samples.empty()) {
        const int length = std::min(Count(samples), Count(ring) - writePosition);
        const auto slot = FreeSlot();
        if (!slot || Queued() + length > Count(ring))
            return SvcClosePlayer();

        const Samples chunk = Samples(ring).subspan(writePosition, length);
        std::ranges::copy(samples.first(length), chunk.begin());
        slotLengths[*slot] = length;
        if (wave->Queue(*slot, chunk))
            writePosition = (writePosition + length) % Count(ring);
        samples = samples.subspan(length);
    }
}
