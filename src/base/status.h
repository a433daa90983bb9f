// Reports out of the modem core. One numbering serves the pumps, the link, the controller and the status text.
#pragma once

#include "base/record.h"
#include "base/status_details.h"

/// Each code lists its words in order; a type name stands for a sub-code of status_details.h.
enum class Status : int32_t {
    SAMPLE_RATE = 1,    ///< Hz
    MODULATION = 2,     ///< ModulationMask
    RX_SYMBOL_RATE = 3, ///< index into SYMBOL_RATES_HZ
    TX_SYMBOL_RATE = 4,
    RX_CARRIER = 5, ///< Hz
    TX_CARRIER = 6,
    TX_PREEMPHASIS = 7,       ///< filter index
    TX_POWER_ADJUST = 8,      ///< 1/16 dB
    REMOTE_PREEMPHASIS = 9,   ///< filter index
    REMOTE_POWER_ADJUST = 10, ///< dB
    RX_RATE = 11,             ///< RateMask bit
    TX_RATE = 12,
    RX_DATA_MODE = 13, ///< connection monitor mode
    TX_DATA_MODE = 14,
    TONE_FINISHED = 15,      ///< has no text
    DTMF_DIGIT = 16,         ///< character
    MODEM_SIGNAL = 17,       ///< ModulationMask
    CALL_PROGRESS_TONE = 18, ///< TONE_ bits
    CUSTOM_SIGNAL = 19,      ///< bits
    HDLC_PREAMBLE = 20,
    CIRCUIT = 21,           ///< Circuit, state
    HOOK_STATE = 22,        ///< ON_HOOK or OFF_HOOK
    CALL_WAITING_TONE = 23, ///< handling mode
    MULTITONE = 24,         ///< six values
    PULSE_RELAY = 25,       ///< state
    RING_FREQUENCY = 26,    ///< Hz
    DTMF_ENDED = 27,
    LOW_FREQUENCY_INTERFERENCE = 29,
    PUMP_ERROR = 32, ///< number
    EXCEPTION = 33,  ///< exception code
    CLEARDOWN = 34,
    REMOTE_CLEARDOWN = 35,
    CARRIER_PRESENT = 36,
    CARRIER_LOST = 37,
    RETRAIN = 38,
    REMOTE_RETRAIN = 39,
    RENEGOTIATION = 40,
    REMOTE_RENEGOTIATION = 41,
    FALLBACK = 42,
    FALLFORWARD = 43,
    CLEARDOWN_INITIATED = 44,
    UNHANDLED_MESSAGE = 45, ///< Message
    FAST_EXCHANGE = 46,
    REMOTE_FAST_EXCHANGE = 47,
    TRAINING = 64,       ///< Training, value
    MEASUREMENT = 65,    ///< Measurement, value
    DIALLING = 66,       ///< DialEvent, values
    FRAMING = 67,        ///< FramingEvent
    BREAK = 68,          ///< BreakType, ms
    LAPM = 69,           ///< LapmEvent, values
    LAPM_PARAMETER = 70, ///< LapmParameter, value
    V42BIS = 71,         ///< CompressionEvent, values
    CALLER_ID = 72,      ///< CallerIdEvent, values
    IO = 73,             ///< IoEvent
    CAPABILITY = 74,     ///< Capability, value
    SPEAKER = 75,        ///< on, volume
    PROFILE_CHANGED = 76,
    DEBUG_REQUEST = 77, ///< code
    RESET_HARDWARE = 78,
    V8BIS = 79,             ///< V8bisEvent, value
    MNP = 80,               ///< MnpEvent, values
    MNP_PARAMETER = 81,     ///< MnpParameter, value
    LINK_BREAK = 82,        ///< as BREAK
    AUDIO_BUFFER = 85,      ///< AudioBufferEvent, requested, available
    OVERLAY = 87,           ///< OverlayEvent, values
    CALLER_ID_CIRCUIT = 88, ///< state
    V80 = 89,               ///< V80Event, values
    COUNTRY_CHANGED = 91,   ///< T.35 code
    DTE_RATE = 92,          ///< RateMask bit
    RESULT_CODE = 93,       ///< index
    FRAMER_MODE = 94,       ///< mode
    A8R_INDICATION = 95,    ///< signal, two messages with their lengths
    A8T_FINISHED = 96,
    VERSION = 97,                ///< product text
    SOFTWARE_RING_DETECTOR = 98, ///< state
    CALLER_ID_CIRCUIT_RESET = 99,
    OVERCURRENT_THRESHOLD = 100,  ///< mA, 0 for the default
    HARDWARE_CONFIGURATION = 101, ///< value
    DTAS = 102,
    CODEC = 103,      ///< CodecEvent, values
    LINE_EVENT = 104, ///< LineEvent
    V92_DATA_CHANGED = 105,
    CONNECTION_INFO = 106, ///< ConnectionItem, values
    OVERCURRENT = 107,
    LOOP_CURRENT = 108,       ///< present
    V44 = 109,                ///< CompressionEvent, values
    HOST_STREAM_WANTED = 110, ///< on, flag
    SPEAKERPHONE = 112,       ///< SpeakerphoneEvent, value
    AUDIO_HARDWARE = 113,     ///< three texts
    NEW_NUMBER = 116,         ///< packed number key
    REPEATED_NUMBER = 117,    ///< packed number key
    FORGET_LINES = 118,
    V92_SUMMARY = 119,    ///< packed number key, line data
    RESPONSE_TEXT = 120,  ///< text
    COMMAND_TEXT = 121,   ///< text
    BIT_ERROR_TEST = 128, ///< eight counts
    CONNECTION_ESTABLISHED = 129,
    TEST_CHECKSUM = 130,    ///< value
    LOGGING_STARTED = 131,  ///< megabytes, file name
    MANUAL_OFF_HOOK = 1000, ///< the code again
    LINE_REQUEST = 1002,    ///< LineRequest, values
    OVERCURRENT_CHECK_DONE = 1003,
    ANSWERING = 1006, ///< the code again
    CAS_TONE = 2001,  ///< handling mode
    CALLER_ID_WAIT_ARMED = 2002,
    CALLER_ID_WAIT_CANCELLED = 2003,
    FAX_RECEIVE = 65537, ///< kind in the upper half, modulation code in the lower
};

constexpr int32_t OFF_HOOK = 0;
constexpr int32_t ON_HOOK = 1;

constexpr int STATUS_WORDS = 8;

/// The sender owns the record and whatever its words point to; a sink reads them during the call.
struct StatusRecord : RecordWords<STATUS_WORDS> {
    Status code;

    template <typename... Values>
    constexpr StatusRecord(Status statusCode, Values... values) : RecordWords{{ToWord(values)...}}, code(statusCode)
    {}

    /// Whether this is the given code with the given sub-code or value in word 1.
    template <typename Detail>
    constexpr bool Is(Status family, Detail detail) const
    {
        return code == family && Get<Detail>(1) == detail;
    }
};

using PumpEvent = StatusRecord;
using StatusSink = void (*)(StatusRecord&);

template <typename... Values>
void Report(StatusSink sink, Status code, Values... values)
{
    StatusRecord record{code, values...};
    sink(record);
}
