// The sub-codes that word 1 of a status record holds, family by family.
#pragma once

#include "base/types.h"

/// Status::TRAINING: how far a handshake has come.
enum class Training : int32_t {
    PERIODIC_SIGNAL = 0,
    PHASE_REVERSAL = 1,
    SIGNAL_START = 2,
    SIGNAL_END = 3,
    S_DETECTED = 4,
    S_BAR_DETECTED = 5,
    J4_DETECTED = 6,
    J16_DETECTED = 7,
    J_PRIME_DETECTED = 8,
    MP_DETECTED = 9, ///< this and the other sequence reports point at the sequence
    MP_PRIME_DETECTED = 10,
    MP_SENT = 11,
    MP_PRIME_SENT = 12,
    R_SEQUENCE_DETECTED = 13,
    E_DETECTED = 14,
    R_SEQUENCE_SENT = 15,
    AUTOMODE_TRYING = 16,    ///< ModulationMask
    AUTOMODE_COMPLETED = 17, ///< ModulationMask
    COMPATIBILITY_BITMAP = 18,
    V8_CI_DETECTED = 19,
    V8_ANS_DETECTED = 20,
    V8_ANSAM_DETECTED = 21,
    V8_CM_DETECTED = 22,
    V8_JM_DETECTED = 23,
    V8_CJ_DETECTED = 24,
    V8_FINISHED = 25, ///< ModulationMask
    PHASE2_STARTED = 26,
    INFO_DETECTED = 27,
    NEAR_ECHO_DETECTED = 28,
    RECEIVING_L1 = 29,
    RECEIVING_L2 = 30,
    PHASE2_FINISHED = 31, ///< ModulationMask
    PHASE3_STARTED = 32,
    PHASE3_FINISHED = 33,
    PHASE4_STARTED = 34,
    PHASE4_FINISHED = 35,
    DECODER_PARAMETERS = 36,
    ENCODER_PARAMETERS = 37,
    MAX_LOCAL_RX_RATE = 38, ///< this and the next three in units of 2400 bit/s
    MAX_LOCAL_TX_RATE = 39,
    MAX_REMOTE_RX_RATE = 40,
    MAX_REMOTE_TX_RATE = 41,
    PROJECTED_RATE = 42,
    FAR_CANCELLER_OFF = 43,
    NEAR_CANCELLER_OFF = 44,
    PRELIMINARY_FAR_CANCELLER_OFF = 45,
    JITTER_CANCELLER_OFF = 46,
    DIGITAL_CONNECTION = 47,
    ROBBED_BITS = 48,
    PRESTANDARD_PCM_ESCAPE = 49,
    TRAINING_1200 = 50,
    TRAINING_2400 = 51,
    USB1_DETECTED = 52,
    SB1_1200_DETECTED = 53,
    SB1_2400_DETECTED = 54,
    S1_DETECTED = 55,
    LOOP2_INITIATING = 56,
    LOOP2_RESPONDING = 57,
    LOOP2_ALTERNATIONS = 58,
    LOCAL_DIGITAL_LOOP_STARTED = 59,
    LOCAL_DIGITAL_LOOP_FINISHED = 60,
    REMOTE_DIGITAL_LOOP_STARTED = 61,
    REMOTE_DIGITAL_LOOP_FINISHED = 62,
    ANALOGUE_LOOP_STARTED = 63,
    ANALOGUE_LOOP_FINISHED = 64,
    SELF_TEST_ENABLED = 65,
    PCM_PHASE3_STARTED = 70,
    PCM_PHASE3_FINISHED = 71,
    PCM_PHASE4_STARTED = 72,
    PCM_PHASE4_FINISHED = 73,
    JA_DETECTED = 74,
    JD_DETECTED = 75,
    JD_PRIME_DETECTED = 76,
    R_DETECTED = 77,
    R_BAR_DETECTED = 78,
    CP_DETECTED = 79,
    CPT_SENT = 80,
    CP_SENT = 81,
    CP_PRIME_SENT = 82,
    SEAMLESS_REQUEST_SENT = 83,
    SEAMLESS_UPDATE_SENT = 84,
    SEAMLESS_REQUEST_RECEIVED = 85,
    SEAMLESS_UPDATE_RECEIVED = 86,
    SEAMLESS_UPDATE_TIMEOUT = 87,
    JA_ACKNOWLEDGED = 88,
    INTERFERENCE_50HZ = 89,
    INTERFERENCE_60HZ = 90,
    HALF_DUPLEX_PPH = 100,
    HALF_DUPLEX_MPH = 101,
    HALF_DUPLEX_RATES = 102,
    HALF_DUPLEX_CONTROL_ONES = 103,
    HALF_DUPLEX_PHASE3_STARTED = 104,
    HALF_DUPLEX_PHASE3_FINISHED = 105,
    HALF_DUPLEX_PRIMARY_ONES = 106,
    RANGING_STARTED = 108,
    RANGING_FINISHED = 109,
    DIGITAL_MODEM_GUESS = 110,
    NOTCH_DETECTED = 111,
    QC_DETECTED = 112,
    TONEQ_SENT = 113,
    TONEQ_DETECTED = 114,
    QTS_DETECTED = 115,
    QTS_BAR_DETECTED = 116,
    ANSPCM_STARTED = 117,
    ANSPCM_FINISHED = 118,
    MH_DETECTED = 119,
    MH_SENT = 120,
    GOING_ON_HOLD = 121,
    HOLD_TIMEOUT = 122,
    RETURN_TO_V8 = 123,
    LINE_RECOGNITION = 124,
    JP_DETECTED = 125,
    SUVD_CPD_DETECTED = 126,
    SUVU_CPU_DETECTED = 127,
    SUVD_CPD_SENT = 128,
    SUVU_CPU_SENT = 129,
    RF_DETECTED = 130,
    RF_BAR_DETECTED = 131,
    IRREGULAR_ROBBED_BIT = 132,
    SECOND_ANSAM = 133,
};

/// Status::MEASUREMENT. Delays are in 1/16 ms, ratios in 1/16 dB and levels in 1/16 dB below the reference.
enum class Measurement : int32_t {
    ROUND_TRIP_DELAY = 1,
    RX_LEVEL = 2,
    TIMING_OFFSET = 3,    ///< 1/16 ppm
    FREQUENCY_OFFSET = 4, ///< 1/256 Hz
    SNR = 6,
    NEAR_ECHO_LEVEL = 7,
    SIGNAL_TO_ECHO = 8,
    HYBRID_DELAY = 9,
    FAR_ECHO_LEVEL = 10,
    L1_L2_NOISE_RATIO = 11,
    DC_OFFSET = 12,
    TOTAL_RX_POWER = 13,
    REMOTE_FREQUENCY_OFFSET = 14,
    DIGITAL_SNR_60HZ = 15,
    DIGITAL_SNR_50HZ = 16,
    ANALOGUE_SNR = 17,
    DIGITAL_SNR = 18,
    ROBBED_BIT_SNR = 19,
    CENTRE_TAP_OFFSET = 20,
    PAD = 21, ///< dB
    ROBBED_BIT_MAP = 22,
    MU_LAW = 23,
    SHAPING_BITS = 24,
    SELF_TEST_ERROR_RATE = 25,
    SIGNAL_QUALITY = 26,   ///< percent
    SELF_TEST_ERRORS = 27, ///< since the last report
    EQUALISER_LENGTH = 28,
    EQUALISER_OFFSET = 29,
    CM_DATA = 30, ///< count, octets
    JM_DATA = 31,
    IEEC_LENGTH = 32,
    IEEC_OFFSET = 33,
    SEAMLESS_RATE_CHANGE = 34,
    BAND_EDGE_METRIC = 35,
    BAND_EDGE_CORRECTOR = 36,
};

/// The bits of Status::CALL_PROGRESS_TONE.
constexpr uint32_t TONE_DIAL = 0x01;
constexpr uint32_t TONE_RINGBACK = 0x02;
constexpr uint32_t TONE_BUSY = 0x04;
constexpr uint32_t TONE_REORDER = 0x08;
constexpr uint32_t TONE_SECONDARY_DIAL = 0x10;
constexpr uint32_t TONE_BONG = 0x20;
constexpr uint32_t TONE_QUIET = 0x40;
constexpr uint32_t TONE_NOT_QUIET = 0x80;
constexpr uint32_t TONE_STUTTER_DIAL = 0x100;
constexpr uint32_t TONE_CALLING = 0x200; ///< this and the next come alone, for every block that holds them
constexpr uint32_t TONE_FAX_CALLING = 0x400;

/// The bits of Status::MODEM_SIGNAL that stand for no modulation.
constexpr uint32_t SIGNAL_V8BIS = 0x8;
constexpr uint32_t SIGNAL_CALLING_TONE = 0x1000000;
constexpr uint32_t SIGNAL_FAX_CALLING_TONE = 0x2000000;

/// Status::DIALLING.
enum class DialEvent : int32_t {
    COMPLETED = 0,
    NO_DIAL_TONE = 1,
    BONG = 2,
    NO_BONG = 3,
    ILLEGAL_MODIFIER = 5, ///< character
    STARTED = 6,
    PULSE_DIGIT = 7, ///< pulses, make ms, break ms
};

/// Status::FRAMING.
enum class FramingEvent : int32_t {
    GOOD_FRAME = 0,
    FRAME_TOO_LONG = 1,
    BAD_FCS = 2,
    TX_UNDERRUN = 3,
    ABORT_RECEIVED = 5,
    PARITY_ERROR = 6,
    STOP_BIT_ERROR = 7,
    FLAGS_DETECTED = 8,
};

/// Status::BREAK and Message::SEND_BREAK.
enum class BreakType : int32_t {
    IN_SEQUENCE = 0,
    EXPEDITED = 1,
    DESTRUCTIVE = 3,
};

/// Status::LAPM.
enum class LapmEvent : int32_t {
    DISCONNECTED = 0, ///< DisconnectReason
    ESTABLISHED = 1,
    ODP_DETECTED = 2,
    ADP_DETECTED = 3,
    UNKNOWN_ADP = 4,
    TIMEOUT = 5,
    MNP_DETECTED = 6,
    DETECTION_FAILED = 7,
    LINK_ERROR = 8, ///< LinkError
    TEST_RESULT = 9,
    FRAME_SENT = 10, ///< length, octets
    FRAME_RECEIVED = 11,
    TX_STATISTICS = 12, ///< sent, retransmitted
    RX_STATISTICS = 13, ///< received, rejected
};

/// LapmEvent::TEST_RESULT.
enum class LapmTestResult : int32_t { PASSED, IGNORED, IN_PROGRESS, NOT_SUPPORTED, FAILED };

/// Why LAPM, MNP or V.80 ended.
enum class DisconnectReason : int32_t {
    REMOTE_REQUEST = 0,
    LOCAL_REQUEST = 1,
    CONNECTION_FAILED = 2,
    PROTOCOL_ERROR = 3,
    COMPRESSION_ERROR = 4,
    INACTIVITY = 5,
    RETRY_FAILED = 6,
};

/// What LAPM or MNP found wrong.
enum class LinkError : int32_t {
    BUFFER_OVERFLOW = 1,
    FRAME_TOO_LONG = 2,
    BAD_FRAME = 3,
    RETRIES_EXCEEDED = 6,
};

/// Status::LAPM_PARAMETER.
enum class LapmParameter : int32_t {
    TX_WINDOW = 0,
    RX_WINDOW = 1,
    TX_FRAME_SIZE = 2,
    RX_FRAME_SIZE = 3,
    TEST_SUPPORT = 4,
    SELECTIVE_REJECT = 5,
    V42BIS = 6,
    V44 = 7,
    COMPRESSION_DIRECTIONS = 8,
    TX_DICTIONARY = 9,
    TX_STRING_LENGTH = 10,
    TX_HISTORY = 11,
    RX_DICTIONARY = 12,
    RX_STRING_LENGTH = 13,
    RX_HISTORY = 14,
};

/// Status::V42BIS and Status::V44.
enum class CompressionEvent : int32_t {
    ENCODER_TRANSPARENT = 0,
    ENCODER_COMPRESSED = 1,
    DECODER_TRANSPARENT = 2,
    DECODER_COMPRESSED = 3,
    DECODER_ERROR = 4,      ///< CompressionError
    ENCODER_STATISTICS = 5, ///< bytes in, bytes out
    DECODER_STATISTICS = 6,
};

/// What a decompressor found wrong.
enum class CompressionError : int32_t {
    UNDEFINED_ESCAPE = 0,
    CODEWORD_SIZE = 1,
    UNDEFINED_CODEWORD = 2,
    ORDINAL_SIZE = 3,
    HISTORY_OVERFLOW = 4,
};

/// Status::CALLER_ID. Texts and messages come as length and address.
enum class CallerIdEvent : int32_t {
    FAILED = 0, ///< CallerIdError
    SEIZURE_RECEIVED = 1,
    MARK_RECEIVED = 2,
    DATE_AND_TIME = 3,
    NUMBER = 4,
    NAME = 5,
    FINISHED = 6,
    UNKNOWN_MESSAGE = 7,
    WHOLE_MESSAGE = 8,
    RAW_MESSAGE = 9,
    POSSIBLE_SEIZURE = 10,
    DTMF_FINISHED = 11,
    DTMF_NUMBER = 12, ///< also the number of a Japanese message
    CALLED_NUMBER = 13,
    CALL_TYPE = 14,
    ORIGIN = 15,
};

/// Why a caller-ID reception ended badly.
enum class CallerIdError : int32_t {
    NONE = 0,
    MARK_SIGNAL = 1,
    TOO_MANY_MARKS = 2,
    TOO_LONG = 3,
    CHECKSUM = 4,
    TIMEOUT = 5,
    RING_DETECTED = 6,
    TOO_SHORT = 7,
    BAD_PARAMETERS = 8,
};

/// Status::IO.
enum class IoEvent : int32_t {
    READ_READY = 0,
    RX_OVERFLOW = 1,
    SPACE_AVAILABLE = 2,
    TX_DRAINED = 3,
};

/// Status::CAPABILITY: the settings that a data call starts with.
enum class Capability : int32_t {
    SYMBOL_RATES = 0,
    DATA_RATES = 1,
    FEATURES = 2,
    DEMODULATOR = 3,
    RATE_THRESHOLD = 4,
    TX_GAIN = 5,
    HYBRID_DELAY = 6,
    AUXILIARY_FEATURES = 7,
};

/// Status::V8BIS.
enum class V8bisEvent : int32_t {
    ESI = 0,
    ESR = 1,
    MRE = 2,
    MRD = 3,
    CRE = 4,
    CRD = 5,
    MS = 6,
    CL = 7,
    CLR = 8,
    ACK1 = 9,
    ACK2 = 10,
    NAK1 = 11,
    NAK2 = 12,
    NAK3 = 13,
    NAK4 = 14,
    ANSWER_TONE = 16,
    QC_DETECTED = 17,
    QC_SENT = 18,
    QTS_DETECTED = 19,
    BAD_CRC = 32,
    SIX_ONES = 33,
    FRAME_TOO_LONG = 34,
    FRAME_TOO_SHORT = 35,
    FRAME_NOT_OCTETS = 36,
    UNEXPECTED_SIGNAL = 37,
    TIMED_OUT = 38,
    REMOTE_REVISION = 64,
    FINISHED = 65,
    AWAITING_HOST_MS = 66,
};

/// Status::MNP.
enum class MnpEvent : int32_t {
    DISCONNECTED = 0, ///< DisconnectReason
    ESTABLISHED = 1,
    NEGOTIATION_FAILED = 2,
    LINK_ERROR = 3, ///< LinkError
    TIMEOUT = 4,
    BAD_SEQUENCE = 5,
    RETRANSMITTING = 6,
    NACK = 7,
    FRAME_SENT = 8, ///< direction text, frame record
    FRAME_RECEIVED = 9,
    TX_STATISTICS = 10,
    RX_STATISTICS = 11,
};

/// The frame record of MnpEvent::FRAME_SENT and FRAME_RECEIVED.
struct MnpFrameReport {
    int32_t frameLength;
    uint8_t lengthIndicator;
    ConstBytes data; ///< from the frame type on
};

/// Status::MNP_PARAMETER.
enum class MnpParameter : int32_t {
    PROTOCOL_LEVEL = 0,
    SERVICE_CLASS = 1,
    DATA_OPTIMISATION = 2,
    COMPRESSION = 3,
    FRAME_SIZE = 4,
    WINDOW = 5,
};

/// Status::AUDIO_BUFFER.
enum class AudioBufferEvent : int32_t {
    FRAMES_LOST = 0,
    TX_OVERFLOW = 1,
    TX_UNDERFLOW = 2,
    RX_OVERFLOW = 3,
    RX_UNDERFLOW = 4,
};

/// Status::OVERLAY.
enum class OverlayEvent : int32_t {
    LOAD_BEGIN = 0,
    LOAD_END = 1,
    TIME_ELAPSED = 2,
    RECORDED = 3,
    REPLAYED = 4,
    REPLAY_DONE = 5,
};

/// Status::V80.
enum class V80Event : int32_t {
    DISCONNECTED = 0, ///< DisconnectReason
    ESTABLISHED = 1,
    LINK_ERROR = 2,
    FRAME_SENT = 12, ///< length, octets, time
    FRAME_RECEIVED = 13,
    TX_STATISTICS = 14,
    RX_STATISTICS = 15,
};

/// Status::CODEC.
enum class CodecEvent : int32_t {
    DMA_INTEGRITY = 0,
    DMA_DESYNCHRONISED = 1,
    CPU_CLOCK_ELAPSED = 2,
    INTERRUPT_DELAYED = 3,
    LINE_SIDE_ERROR = 4,
    WATCHDOG = 5,
    RETRAIN_FORCED = 6,
    FIFO_OVERFLOW = 8,
    DMA_ERROR = 9,
    DAA_LINK_FAILURE = 10,
};

/// Status::LINE_EVENT: the on-hook line monitor and the receivers that it starts.
enum class LineEvent : int32_t {
    MONITOR_RESET_AFTER_REVERSAL = 0,
    DETECTOR_STARTED_AFTER_REVERSAL = 1,
    FSK_STARTED_AFTER_RING_PULSE = 2,
    FSK_STARTED_AFTER_RING = 3,
    MONITOR_OFF_FSK_ENDED = 5,
    MONITOR_OFF_DTMF_ENDED = 6,
    MONITOR_OFF_DTMF_TIMEOUT = 7,
    DETECTOR_STARTED = 8,
    DETECTOR_STOPPED = 9,
    FSK_TIMEOUT = 10,
    FSK_STARTED_AFTER_DTAS = 11,
    MONITOR_OFF_FSK_TIMEOUT = 12,
};

/// Status::CONNECTION_INFO. Pairs come as receive, transmit.
enum class ConnectionItem : int32_t {
    CLEARED = 0,
    MODULATION = 1,
    DATA_RATE = 2,
    INITIAL_DATA_RATE = 3,
    CARRIER = 4,
    SYMBOL_RATE = 5,
    RETRAINS_REQUESTED = 6,
    RETRAINS_GRANTED = 7,
    RENEGOTIATIONS_REQUESTED = 8,
    RENEGOTIATIONS_GRANTED = 9,
    SIGNAL_LEVEL = 10,
    ROUND_TRIP_DELAY = 11,
    SNR = 12,
    CHARACTERS = 13,
    FRAMES = 14,
    FRAME_ERRORS = 15,
    PROTOCOL = 16,
    FRAME_SIZE = 17,
    COMPRESSION = 18,
    TERMINATION_CAUSE = 19,
    DIGITAL_MODEM = 20,
};

/// Status::SPEAKERPHONE.
enum class SpeakerphoneEvent : int32_t {
    TO_LINE_UNDERRUN = 1,
    TO_LINE_OVERRUN = 2,
    FROM_LINE_UNDERRUN = 3,
    FROM_LINE_OVERRUN = 4,
    AUDIO_DELAY = 5,
    AUDIO_RESET = 6,
};

/// Status::LINE_REQUEST: what the controller asks of the line interface.
enum class LineRequest : int32_t {
    RING_FREQUENCIES = 0, ///< lowest and highest, in Hz
    COUNTRY_SETTINGS = 1, ///< two chip-dependent values
    DTMF_BOOST = 3,
    READ_REGISTER = 5,  ///< register
    WRITE_REGISTER = 6, ///< register, value
    LIST_REGISTERS = 8,
};
