// The requests that programs make of the driver's control device, \\.\QUARN_xface. All are buffered. Those that
// concern one modem begin with its 32-bit number, counted from 1.
#pragma once

#include "base/types.h"

#include <array>

/// The control codes, which travel as the 32-bit codes of the requests.
enum XfaceIoctl : uint32_t {
    // Diagnostics.
    XFACE_READ_CAPTURE_FIRST = 0x1B2008,
    XFACE_READ_CAPTURE_SECOND = 0x1B200C,
    XFACE_READ_SESSION = 0x1B2010,
    XFACE_NOOP_805 = 0x1B2014,
    XFACE_START_SESSION_CAPTURE = 0x1B2018,
    XFACE_NOOP_814 = 0x1B2050,
    XFACE_FIND_PORT_BY_NAME = 0x1B2054,
    XFACE_READ_STATUS_TEXT = 0x1B20B0,
    XFACE_GET_VERSION = 0x1B2138,
    XFACE_READ_CALL_STATS = 0x802B2014,

    // The audio service.
    XFACE_READ_CALL_AUDIO = 0x1B207C,
    XFACE_GET_VOICE_REQUESTS = 0x1B2084,
    XFACE_START_VOICE_STREAM = 0x1B2088,
    XFACE_STOP_VOICE_STREAM = 0x1B208C,
    XFACE_EXCHANGE_VOICE = 0x1B2098,
    XFACE_COUNT_ACTIVE_PORTS = 0x1B214C,
    XFACE_REGISTER_EVENTS = 0x1B2150,
    XFACE_RELEASE_EVENTS = 0x1B2154,
    XFACE_QUERY_CALL_ACTIVE = 0x1B2158,

    // The applet for notices and modem-on-hold.
    XFACE_TAKE_NOTICE_FLAGS = 0x1B2078,
    XFACE_POLL_APPLET = 0x1B209C,
    XFACE_POST_HOLD_104 = 0x1B20A0,
    XFACE_ANSWER_HOLD = 0x1B20A4,
    XFACE_READ_APPLET_TEXT = 0x1B20A8,
    XFACE_HANG_UP = 0x1B20AC,
    XFACE_PLAY_TONES = 0x1B212C,
    XFACE_REQUEST_HOLD = 0x1B2130,
    XFACE_REFUSE_HOLD = 0x1B2134,
    XFACE_SET_V92 = 0x1B213C,
    XFACE_QUERY_V92_CONNECTION = 0x1B2140,
    XFACE_QUERY_HOLD_LOCKED = 0x1B2144,
    XFACE_APPLET_GONE = 0x1B2148,
};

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

/// What the applet sends with an answer or a text of tones, and what its poll brings back.
struct XfaceAppletRecord {
    uint32_t port;
    std::array<uint32_t, 8> words;
};
static_assert(sizeof(XfaceAppletRecord) == 36);
