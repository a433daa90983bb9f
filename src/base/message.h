// Commands into the modem core. One numbering serves the shell, the controller and the services.
#pragma once

#include "base/record.h"

/// Each type lists its words in order.
enum class Message : int32_t {
    STOP_SERVICES = 0,
    START_FAX_CALL = 1,      ///< role, modulation, start parameters
    START_DATA_CALL = 2,     ///< role, modulation mask, start parameters
    START_CALL_PROGRESS = 3, ///< three detector parameters
    START_DUAL_TONE = 4,     ///< duration, two frequencies; words 6 and 7 their levels
    START_CALLER_ID = 5,     ///< mode
    START_DATA_LINK = 6,     ///< link mode and its seven words
    SET_FRAMER = 7,          ///< framer mode of each direction
    STOP_RECEIVER = 9,
    STOP_TRANSMITTER = 10,
    SET_STATUS_CALLBACK = 11,  ///< StatusSink
    SET_CAPTURE_CALLBACK = 12, ///< CaptureHook
    SET_TRACE_CALLBACK = 13,   ///< TraceCallback
    SEND_BREAK = 14,           ///< break type, duration in ms
    SEND_LINK_TEST = 15,       ///< count, octets
    DISCONNECT_LINK = 16,
    SET_TX_GAIN = 17,         ///< gain, UNITY_TX_GAIN being 0 dB
    START_CALLER_ID_FSK = 18, ///< 1 to receive, else transmit
    SET_CODEC_DELAY = 19,     ///< delay in 1/16 ms
    CLEARDOWN = 20,
    RETRAIN = 21,
    RENEGOTIATE = 22,
    DIAL_TONE_CONFIRMED = 23,      ///< flag
    SET_DATA_SINK = 26,            ///< ByteSink
    SET_DATA_SOURCE = 27,          ///< ByteSource
    RING_SIGNAL = 28,              ///< level, or the direction of a DC step
    SET_DTE_FORMAT = 29,           ///< rate bit, character format
    START_V8BIS = 30,              ///< three engine parameters, three optional hooks
    START_TONES = 31,              ///< duration, four frequencies, their four levels
    SET_CALL_PROGRESS_TUNING = 32, ///< seven tuning values
    SET_CODEC_RATE = 33,           ///< Hz
    START_FORCED_DATA_CALL = 34,   ///< as START_DATA_CALL, without V.8 or automode
    LOOPBACK_TEST = 35,            ///< as START_DATA_CALL
    RING_FREQUENCY = 36,           ///< Hz
    WATCH_CALL_WAITING = 37,       ///< level, or 0 to stop
    START_SAMPLE_STREAM = 39,      ///< six stream parameters
    SET_DTE_OPTION = 40,           ///< option
    SET_DETECTOR_PARAMETER = 41,   ///< sub-type, values
    ADD_LEAD_MS = 42,              ///< transmit lead restored after ranging, in ms
    SET_WORK_BUFFER = 43,          ///< address; no part of the core takes it
    LOOP_CURRENT = 44,             ///< 1 present, 0 absent
    CONTROL_FRAMER = 45,           ///< sub-code, value
    DTE_IDLE = 46,                 ///< the connection monitor finds little traffic
    DTE_BUSY = 47,                 ///< the connection monitor finds traffic both ways
    ANALYSE_RING_FREQUENCY = 48,   ///< on or off
    ADD_ECHO_DELAY = 49,           ///< transmit lead restored after ranging, in 1/16 ms
    SET_CALLER_ID_CIRCUIT = 50,    ///< state
    SET_RATE_MASK = 51,            ///< RateMask
    START_VOICE_PATH = 52,         ///< mode
    START_VOICE_STREAM = 53,       ///< seven stream parameters
    SET_RECORD_CALLBACK = 54,      ///< ShellRecordCallback
    SET_CAPTURE_CONTEXT = 55,      ///< ShellCaptureCallback
    SET_BAND_EDGE_THRESHOLD = 56,  ///< threshold
    SKIP_TX_BLOCKS = 57,           ///< count
    LINE_CURRENT = 58,             ///< mA
    PUMP_HOLD_REQUEST = 59,        ///< sub-type
    PUMP_HOLD_ANSWER = 60,         ///< disposition
    START_JAPAN_CALLER_ID = 61,    ///< mode
    FAST_PARAMETER_EXCHANGE = 62,
    DIAL = 64,                ///< dial string and sixteen dialler settings
    START_CADENCED_TONE = 65, ///< on ms, off ms, Hz
    CIRCUIT_CHANGE = 66,      ///< Circuit, state
    CONTROLLER_ON = 67,       ///< stored profile record
    CONTROLLER_OFF = 68,
    SET_REGISTER = 69,          ///< Reg, value
    SET_REGISTER_RANGE = 70,    ///< Reg, default, minimum, maximum
    SET_IDENTIFICATION = 71,    ///< slot, text
    SET_COMMAND_OPTION = 72,    ///< flag
    ADD_EXEMPT_NUMBER = 73,     ///< text
    REMOVE_EXEMPT_NUMBER = 74,  ///< text; always refused
    FEED_MNP = 80,              ///< count, characters: a frame caught during the V.42 detection phase
    SET_MANUFACTURER_TEXT = 82, ///< 1 to 5 for +GMI, +GMM, +GMR, +GSN, +GOI; text
    SET_COUNTRY_TABLE = 83,     ///< country records
    SELECT_COUNTRY = 84,        ///< T.35 code
    CONTROL_V8 = 85,            ///< sub-code, count or value, octets
    CONTROL_V8BIS = 86,         ///< signal, two messages with their lengths, three enables
    SET_CONTROLLER_TEXT = 87,   ///< text for the I command
    SET_CODEC_TEXT = 88,        ///< text for the I command
    LINE_FAULT = 89,
    SET_FAX_TEXT = 90, ///< 1 to 3, text
    SAVE_BLACKLIST = 91,
    LOAD_BLACKLIST = 92, ///< clock offset
    LOAD_V92_DATA = 93,  ///< stored record
    CLEAR_BLACKLIST = 94,
    SET_FSK_THRESHOLDS = 95,
    HARDWARE_FAILURE = 96,
    HOST_VOICE_STREAM = 97, ///< start flag, six stream parameters
    MONITOR_SPEAKERPHONE = 98,
    START_SPEAKERPHONE = 99,         ///< words 2 to 7: stream parameters
    START_QUIET_CALL_PROGRESS = 100, ///< as START_CALL_PROGRESS, ending data mode and transmission
    START_PASSIVE_CALLER_ID = 101,   ///< mode
    HOLD_REQUEST = 102,
    HOLD_ANSWER = 103, ///< accept
    FLASH_ON_HOLD = 104,
    ENABLE_CALL_WAITING_RING = 105, ///< flag
    END_CALL = 106,
    RESTART_SPEAKERPHONE = 107,
    MUTE_SPEAKERPHONE = 108,
    SET_SPEAKERPHONE_GAINS = 109,
    START_TEST_SIGNAL = 110,
    START_PASSIVE_JAPAN_CALLER_ID = 111, ///< mode
    TRACE_COUNTRY_TABLE = 112,           ///< country records, for the recording alone
    EXTENSION_OFF_HOOK = 114,
    READ_REGISTER = 115,    ///< Reg; the answer comes in word 2
    PLAY_DTMF_STRING = 200, ///< digits
    FLASH = 202,
    IS_HOLD_BARRED = 203,
    ENABLE_V92 = 204, ///< flag
    IS_V92_CONNECTION = 205,
    GET_CORE_BUFFER = 206, ///< the address and the length come in words 18 and 19
};

constexpr int MESSAGE_WORDS = 19;

/// The sender owns the record; a handler reads it during the call and may write an answer into it.
struct CoreMessage : RecordWords<MESSAGE_WORDS> {
    Message type;

    template <typename... Values>
    constexpr CoreMessage(Message messageType, Values... values) : RecordWords{{ToWord(values)...}}, type(messageType)
    {}
};

/// Answers whether it took the message.
using MessageHandler = bool (*)(CoreMessage&);

/// Offers a message to the service starter, the running service, the core, the controller and the link, in this order.
bool CoreDispatchMessage(CoreMessage& message);

template <typename... Values>
bool Dispatch(Message type, Values... values)
{
    CoreMessage message{type, values...};
    return CoreDispatchMessage(message);
}

/// The character format of SET_DTE_FORMAT.
constexpr BitField FORMAT_DATA_BITS{0, 2}; ///< less five
constexpr BitField FORMAT_PARITY{2, 3};
constexpr int MIN_DATA_BITS = 5;

/// As the values stand in the format word.
enum class Parity : uint32_t { NONE = 0, ODD = 4, EVEN = 8, MARK = 12, SPACE = 16 };

/// The V.24 interchange circuits.
enum class Circuit : int32_t { RTS = 105, CTS = 106, DSR = 107, DTR = 108, DCD = 109, RI = 125 };

constexpr uint32_t UNITY_TX_GAIN = 4096;
