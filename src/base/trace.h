// Entries of the session recording.
#pragma once

#include "base/types.h"

/// The recording keeps only some codes; the others serve whoever studies a pump through the trace callback.
enum class Trace : int32_t {
    ERROR_LEVEL = 4,
    RX_OCTETS = 5,
    TX_OCTETS = 6,
    NEAR_ECHO_TAPS = 7,
    EQUALISER_TAPS = 8,
    FAR_ECHO_TAPS = 9,
    REMOTE_ECHO_TAPS = 10,
    CARRIER_LOOP = 11,
    ECHO_CARRIER_LOOP = 12,
    TIMING_LOOP = 13,
    JITTER_TAPS = 14,
    JITTER_PHASE = 15,
    JITTER_POWER = 16,
    RX_BLOCK = 18,
    TX_BLOCK = 19,
    GAIN_CONTROL = 20,
    V8_CM = 22,
    V8_JM = 23,
    DECODED_BLOCK = 24,
    ERROR_POINTS = 25,
    SMOOTHED_DECISIONS = 26,
    PROBE_SAMPLES = 27,
    PROBE_OFFSET = 28,
    PROBE_SPECTRUM = 29,
    PROBE_SNR = 30,
    PROBE_NOISE = 31,
    PROBE_CORRELATION = 32,
    INFO_FRAME = 33,
    RATE_PROJECTION = 34,
    TRAINING_RECORD = 35,
    ENVELOPE = 36,
    FAR_WINDOW_TAPS = 37,
    ECHO_LEVELS = 38,
    GROUP_DELAY = 38, ///< during phase 2
    CLOCK_OFFSET = 39,
    DECODER_METRIC = 40,
    DEMODULATOR_INPUT = 41,
    CONDITIONED_BLOCK = 42,
    ECHO_RESIDUAL = 43,
    PREDICTION_ERROR = 44,
    MESSAGE = 45, ///< serialised words
    COMMAND_LINE = 47,
    RESULT_CODE = 48,
    FROM_DTE = 49,
    TO_DTE = 50,
    STATUS_TEXT = 51,
    CHANNEL_RESPONSE = 52,
    IMPULSE_RESPONSE = 53,
    PCM_EQUALISER_TAPS = 56,
    IEEC_TAPS = 57,
    IEEC_OUTPUT = 58,
    PCM_EQUALISED = 59,
    PCM_ERRORS = 60,
    PCM_DECISIONS = 61,
    DECODER_WORK = 64,
    ECHO_WINDOW_SEARCH = 69,
    CP_FRAME = 76,
    COMPRESSED_OCTETS = 80,
    TX_SYMBOLS = 81,
    TX_SAMPLES = 82,
    BASEBAND = 88,
    BASEBAND_FILTERED = 89,
    BASEBAND_EQUALISED = 90,
    SCALED_RESIDUAL = 91,
    STORED_PROFILE = 92,
    COUNTRY = 93,
    SERVICE_TIMING = 96,
    SERVICE_BEGIN = 97,
    SERVICE_END = 98,
    V92_DATA = 99,
    UPSTREAM_SAMPLES = 100,
    UPSTREAM_SYMBOLS = 101,
    UPSTREAM_CLOCK = 102,
    HOST_AUDIO_IN = 106,
    HOST_AUDIO_OUT = 107,
    VALUE = 108,
    V44_OCTETS = 110,
    DC_STEP = 111,
    RING_DETECTOR = 112,
    V92_SUMMARY = 114,
};

/// `count` elements at `data`; the code says of what type. Loose values come as int32_t.
struct TraceRecord {
    Trace code;
    int count;
    const void* data;
};

using TraceCallback = void (*)(const TraceRecord&);
