// The modem's speaker: the line audio of every port, each at its volume, mixed and played.
#pragma once

#include "service/player.h"

constexpr int SVC_PORTS = 4;
constexpr uint32_t SVC_TICK_MS = 100;

/// Multiplies by gain / 80, with halves rounded away from zero.
void SvcScale(Samples samples, int gain);

/// Averages, except that silence in the mix gives way to the other sample.
void SvcMixInto(Samples mix, ConstSamples samples);

class SvcSpeaker {
public:
    /// Reads the volume settings.
    explicit SvcSpeaker(SvcHost& host);

    /// Plays what the driver has collected since the last tick.
    void Tick(SvcDevice& device);
    void Close() { player.SvcClosePlayer(); }

private:
    static constexpr int MOST_SAMPLES = 4096;

    Samples ReadPort(SvcDevice& device, uint32_t port);
    int GainAt(int level) const;

    std::array<uint8_t, 4> speakerVolumeMap{0, 1, 2, 3};
    uint8_t speakerVolumeScale = 10;
    struct {
        int16_t level;
        std::array<Sample, MOST_SAMPLES> samples;
    } reply{};
    std::array<Sample, MOST_SAMPLES> mix{};
    uint32_t lingerMs = 0;
    SvcPlayer player;
};
