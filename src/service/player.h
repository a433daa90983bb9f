// Plays 8000-Hz audio through the default sound output, from a ring that the device reads in place.
#pragma once

#include "service/host.h"

class SvcPlayer {
public:
    explicit SvcPlayer(SvcHost& system) : host(system) {}

    void SvcOpenPlayer();
    void SvcClosePlayer() { wave.reset(); }

    /// Queues behind what is playing. A device that has stopped taking audio is closed, and the rest is dropped.
    void SvcQueuePlayback(ConstSamples samples);

private:
    std::optional<int> FreeSlot();
    int Queued();

    SvcHost& host;
    std::array<Sample, 16384> ring{};
    std::array<int, SVC_WAVE_SLOTS> slotLengths{};
    int ringIndex = 0;
    int writePosition = 0;
    std::unique_ptr<SvcWave> wave;
};
