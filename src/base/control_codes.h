// The requests that the audio service makes of the driver's control device.
#pragma once

#include "base/types.h"

#include <array>

constexpr uint32_t XFACE_READ_CALL_AUDIO = 0x1B207C;
constexpr uint32_t XFACE_GET_VOICE_REQUESTS = 0x1B2084;
constexpr uint32_t XFACE_START_VOICE_STREAM = 0x1B2088;
constexpr uint32_t XFACE_STOP_VOICE_STREAM = 0x1B208C;
constexpr uint32_t XFACE_EXCHANGE_VOICE = 0x1B2098;
constexpr uint32_t XFACE_COUNT_ACTIVE_PORTS = 0x1B214C;
constexpr uint32_t XFACE_REGISTER_EVENTS = 0x1B2150;
constexpr uint32_t XFACE_RELEASE_EVENTS = 0x1B2154;
constexpr uint32_t XFACE_QUERY_CALL_ACTIVE = 0x1B2158;

struct XfaceVoiceStart {
    uint32_t port;
    std::array<uint32_t, 6> parameters;
};

struct XfaceVoiceExchange {
    uint32_t port;
    uint32_t byteCount;
    std::array<Sample, 1024> samples;
};
static_assert(sizeof(XfaceVoiceExchange) == 2056);
