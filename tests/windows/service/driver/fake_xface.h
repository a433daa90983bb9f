// A stand-in for the driver's control device, small enough for Wine to load. Two ports have audio waiting.
#pragma once

#include "base/control_codes.h"

/// Input: FakeXfaceSettings. Opens the ports and rewinds their audio.
constexpr uint32_t FAKE_XFACE_OPEN_PORTS = 0x1B2400;
/// Output: FakeXfaceSettings.
constexpr uint32_t FAKE_XFACE_QUERY = 0x1B2404;

struct FakeXfaceSettings {
    bool refuseEvents;
    uint32_t openPorts;
    uint32_t registrations;
    uint32_t releases;
};

constexpr int FAKE_BLOCK_SAMPLES = 800;
constexpr int FAKE_BLOCKS = 5;
constexpr int16_t FAKE_LEVELS[] = {0, 1, 3};

constexpr Sample FakeSample(int port, int n)
{
    return static_cast<Sample>(port == 1 ? n % 200 * 100 - 10000 : 777 - n);
}
