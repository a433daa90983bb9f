// The text of every status code and sub-code. Programs match these lines, so their spelling and spacing stand.
#include "driver/diagnostics/status_text.h"

#include "base/message.h"
#include "controller/call/connection_info.h"
#include "driver/diagnostics/status_fields.h"

#include <algorithm>

namespace {

using namespace Show;

struct Row;

/// Texts that are chosen by a word, and see the words after it.
struct Family {
    std::span<const Row> rows;
    /// For any other value of the word, which it sees too.
    const char* otherwise = "";
    /// Goes before each text, and sees the word.
    const char* prefix = "";
};

struct Row {
    struct Key {
        int32_t value;

        template <typename Code>
        constexpr Key(Code code) : value(static_cast<int32_t>(code))
        {}
    };

    constexpr Row(Key code, const char* text, void (*composer)(const StatusLine&) = Plain)
        : key(code.value), format(text), compose(composer)
    {}
    /// By whether the next word is non-zero.
    constexpr Row(Key code, const char* on, const char* off) : key(code.value), format(on), whenZero(off) {}
    /// By the next word.
    constexpr Row(Key code, const Family& choices) : key(code.value), family(&choices) {}

    int32_t key;
    const char* format = nullptr;
    const char* whenZero = nullptr;
    void (*compose)(const StatusLine&) = Plain;
    const Family* family = nullptr;
};

void Compose(const Family& family, std::span<const Word> words, TextWriter& out)
{
    out.FormatWords(family.prefix, words);
    const auto row = std::ranges::find(family.rows, static_cast<int32_t>(words[0]), &Row::key);
    if (row == family.rows.end())
        return out.FormatWords(family.otherwise, words);
    const auto rest = words.subspan(1);
    if (row->family)
        Compose(*row->family, rest, out);
    else
        row->compose({out, row->whenZero && static_cast<int32_t>(rest[0]) == 0 ? row->whenZero : row->format, rest});
}

constexpr Row INFO_SEQUENCE_ROWS[] = {
    {9, "V34 Phase 2 detected Periodical while looking for Ack in repeated INFO0's "},
};
constexpr Family INFO_SEQUENCE{INFO_SEQUENCE_ROWS, "V34 Phase 2 detected INFO%d sequence "};

constexpr Row RETURN_TO_V8_ROWS[] = {
    {0, "look for ANSam "},
    {1, "look for ANSam and send cleardown "},
    {2, "send ANSam "},
    {3, "send ANSam on hold "},
};
constexpr Family RETURN_TO_V8{RETURN_TO_V8_ROWS, "unknown code %d ", "V34 phase 2: return to V8, "};

constexpr Row TRAINING_ROWS[] = {
    {Training::PERIODIC_SIGNAL, "Periodical detected "},
    {Training::PHASE_REVERSAL, "Phase reversal detected "},
    {Training::SIGNAL_START, "Signal start detected "},
    {Training::SIGNAL_END, "Signal end detected "},
    {Training::S_DETECTED, "S   detected "},
    {Training::S_BAR_DETECTED, "S~  detected "},
    {Training::J4_DETECTED, "J4  detected "},
    {Training::J16_DETECTED, "J16 detected "},
    {Training::J_PRIME_DETECTED, "J'  detected "},
    {Training::MP_DETECTED, "MP detected", MpSequence},
    {Training::MP_PRIME_DETECTED, "MP' detected", MpSequence},
    {Training::MP_SENT, "MP  sent", MpSequence},
    {Training::MP_PRIME_SENT, "MP'  sent", MpSequence},
    {Training::R_SEQUENCE_DETECTED, "R-sequence detected\t%4x "},
    {Training::E_DETECTED, "E detected\t%4x "},
    {Training::R_SEQUENCE_SENT, "R-sequence sent\t%4x "},
    {Training::AUTOMODE_TRYING, "Automoder trying \t%s ", Named<StatModulationName>},
    {Training::AUTOMODE_COMPLETED, "Automoding completed, selected \t%s ", Named<StatModulationName>},
    {Training::COMPATIBILITY_BITMAP, "Rockwell compatible bitmap:\t%x "},
    {Training::V8_CI_DETECTED, "V8 (V34 Phase 1) detected CI "},
    {Training::V8_ANS_DETECTED, "V8 (V34 Phase 1) detected ANS tone "},
    {Training::V8_ANSAM_DETECTED, "V8 (V34 Phase 1) detected ANSam "},
    {Training::V8_CM_DETECTED, "V8 (V34 Phase 1) detected CM "},
    {Training::V8_JM_DETECTED, "V8 (V34 Phase 1) detected JM "},
    {Training::V8_CJ_DETECTED, "V8 (V34 Phase 1) detected CJ "},
    {Training::V8_FINISHED, "V8 (V34 Phase 1) finished, modulation %s ", Named<StatModulationName>},
    {Training::PHASE2_STARTED, "V34 Phase 2 started "},
    {Training::INFO_DETECTED, INFO_SEQUENCE},
    {Training::NEAR_ECHO_DETECTED, "V34 Phase 2 detected near end echo, detected value = %d, 40ms turn-around uses %d ",
     Halves},
    {Training::RECEIVING_L1, "Receiving V34 Phase 2 L1 signal "},
    {Training::RECEIVING_L2, "Receiving V34 Phase 2 L2 signal "},
    {Training::PHASE2_FINISHED, "V34 Phase 2 finished, modulation %s ", Named<StatModulationName>},
    {Training::PHASE3_STARTED, "V34 Phase 3 started "},
    {Training::PHASE3_FINISHED, "V34 Phase 3 finished "},
    {Training::PHASE4_STARTED, "V34 Phase 4 started "},
    {Training::PHASE4_FINISHED, "V34 Phase 4 finished "},
    {Training::DECODER_PARAMETERS, "V34 decoder parameters: %s %s %s %s ", MappingParameters},
    {Training::ENCODER_PARAMETERS, "V34 encoder parameters: %s %s %s %s ", MappingParameters},
    {Training::MAX_LOCAL_RX_RATE, "Max local  Rx data rate %5d ", RateIndex},
    {Training::MAX_LOCAL_TX_RATE, "Max local  Tx data rate %5d ", RateIndex},
    {Training::MAX_REMOTE_RX_RATE, "Max remote Rx data rate %5d ", RateIndex},
    {Training::MAX_REMOTE_TX_RATE, "Max remote Tx data rate %5d ", RateIndex},
    {Training::PROJECTED_RATE, "Projected data rate for %4d symbol rate, is %5d bps (in-band SNR = %s dB) ",
     ProjectedRate},
    {Training::FAR_CANCELLER_OFF, "Main far-end echo canceller deactivated "},
    {Training::NEAR_CANCELLER_OFF, "Main near-end echo canceller deactivated "},
    {Training::PRELIMINARY_FAR_CANCELLER_OFF, "Preliminary far-end echo canceller deactivated "},
    {Training::JITTER_CANCELLER_OFF, "Phase jitter canceller deactivated "},
    {Training::DIGITAL_CONNECTION, "PCM phase 2 detected digital connection "},
    {Training::ROBBED_BITS, "PCM phase 2 detected RBS "},
    {Training::PRESTANDARD_PCM_ESCAPE, "X2 PCM detected phase 1 escape signal "},
    {Training::TRAINING_1200, "1200bps training "},
    {Training::TRAINING_2400, "2400bps training "},
    {Training::USB1_DETECTED, "USB1 detected "},
    {Training::SB1_1200_DETECTED, "SB1 @ 1200 detected "},
    {Training::SB1_2400_DETECTED, "SB1 @ 2400 detected "},
    {Training::S1_DETECTED, "S1 detected "},
    {Training::LOOP2_INITIATING, "V22 initiating V54 loop 2 test "},
    {Training::LOOP2_RESPONDING, "V22 responding to V54 loop 2 test "},
    {Training::LOOP2_ALTERNATIONS, "V22 detected loop 2 test alternating 0 and 1 "},
    {Training::LOCAL_DIGITAL_LOOP_STARTED, "DataModem local digital loopback test started "},
    {Training::LOCAL_DIGITAL_LOOP_FINISHED, "DataModem local digital loopback test finished "},
    {Training::REMOTE_DIGITAL_LOOP_STARTED, "DataModem remote digital loopback test started "},
    {Training::REMOTE_DIGITAL_LOOP_FINISHED, "DataModem remote digital loopback test finished "},
    {Training::ANALOGUE_LOOP_STARTED, "DataModem local analog loopback test started "},
    {Training::ANALOGUE_LOOP_FINISHED, "DataModem local analog loopback test finished "},
    {Training::SELF_TEST_ENABLED, "DataModem loopback self test enabled "},
    {Training::PCM_PHASE3_STARTED, "PCM phase 3 started "},
    {Training::PCM_PHASE3_FINISHED, "PCM phase 3 finished "},
    {Training::PCM_PHASE4_STARTED, "PCM phase 4 started "},
    {Training::PCM_PHASE4_FINISHED, "PCM phase 4 finished "},
    {Training::JA_DETECTED, "Ja detected "},
    {Training::JD_DETECTED, "Jd detected:\t%4x %4x\t", JSequence},
    {Training::JD_PRIME_DETECTED, "Jd' detected "},
    {Training::R_DETECTED, "R detected "},
    {Training::R_BAR_DETECTED, "R~ detected "},
    {Training::CP_DETECTED, "detected", V90CpSequence},
    {Training::CPT_SENT, "CPt sent", CpSequence},
    {Training::CP_SENT, "CP  sent", CpSequence},
    {Training::CP_PRIME_SENT, "CP' sent", CpSequence},
    {Training::SEAMLESS_REQUEST_SENT, "V34 Seamless Rate Change Request Sent: %4x "},
    {Training::SEAMLESS_UPDATE_SENT, "V34 Seamless Rate Change Update Sent: %4x "},
    {Training::SEAMLESS_REQUEST_RECEIVED, "V34 Seamless Rate Change Request Received: %4x "},
    {Training::SEAMLESS_UPDATE_RECEIVED, "V34 Seamless Rate Change Update Received: %4x "},
    {Training::SEAMLESS_UPDATE_TIMEOUT, "V34 Seamless Rate Change Update Timeout "},
    {Training::JA_ACKNOWLEDGED, "S/S~ to acknowledge Ja detected "},
    {Training::INTERFERENCE_50HZ, "PCM phase 2 detected 50Hz Interference "},
    {Training::INTERFERENCE_60HZ, "PCM phase 2 detected 60Hz Interference "},
    {Training::HALF_DUPLEX_PPH, "V34 half duplex control channel PPh detected "},
    {Training::HALF_DUPLEX_MPH, "V34 half duplex control channel MPh detected "},
    {Training::HALF_DUPLEX_RATES, "V34 half duplex %s rates -- %d %d %d ", HalfDuplexRates},
    {Training::HALF_DUPLEX_CONTROL_ONES, "V34 half duplex control channel consecutive binary 1 detected "},
    {Training::HALF_DUPLEX_PHASE3_STARTED, "V34 half duplex source side phase 3 started ",
     "V34 half duplex recipient side phase 3 started "},
    {Training::HALF_DUPLEX_PHASE3_FINISHED, "V34 half duplex source side phase 3 finished ",
     "V34 half duplex recipient side phase 3 finished "},
    {Training::HALF_DUPLEX_PRIMARY_ONES, "V34 half duplex primary channel consecutive binary 1 detected "},
    {Training::RANGING_STARTED, "V32 ranging started "},
    {Training::RANGING_FINISHED, "V32 ranging finished "},
    {Training::DIGITAL_MODEM_GUESS, "Digital modem guess: %s ", Named<StatRemoteModemVendor>},
    {Training::NOTCH_DETECTED, "V34 Phase 2 notch detected @ %s Hz", Q4},
    {Training::QC_DETECTED, "V92 %s detected %x ", QuickConnectSignal},
    {Training::TONEQ_SENT, "V92 TONEq sent "},
    {Training::TONEQ_DETECTED, "V92 TONEq detected "},
    {Training::QTS_DETECTED, "V92 QTS detected "},
    {Training::QTS_BAR_DETECTED, "V92 QTSbar detected "},
    {Training::ANSPCM_STARTED, "V92 ANSpcm started "},
    {Training::ANSPCM_FINISHED, "V92 ANSpcm finished "},
    {Training::MH_DETECTED, "%s detected ", HoldSignal},
    {Training::MH_SENT, "%s sent ", HoldSignal},
    {Training::GOING_ON_HOLD, "Modem-on-Hold: going on hold: %s ", Named<StatHoldTimeText>},
    {Training::RETURN_TO_V8, RETURN_TO_V8},
    {Training::LINE_RECOGNITION, "V92 phase2 %s connection : threshold %d / noise %d / offset %d", Recognition},
    {Training::JP_DETECTED, "Jp detected:\t%4x %4x\t", JSequence},
    {Training::SUVD_CPD_DETECTED, "detected", DownstreamSequence},
    {Training::SUVU_CPU_DETECTED, "detected", UpstreamSequence},
    {Training::SUVD_CPD_SENT, "sent", DownstreamSequence},
    {Training::SUVU_CPU_SENT, "sent", UpstreamSequence},
    {Training::RF_DETECTED, "Rf detected "},
    {Training::RF_BAR_DETECTED, "RfBar detected "},
    {Training::IRREGULAR_ROBBED_BIT, "Non-periodic RBS detected at position %d"},
    {Training::SECOND_ANSAM, "V92 Phase 1 second ANSam "},
};
constexpr Family TRAINING{TRAINING_ROWS, "Training progress code %d "};

constexpr Row MEASUREMENT_ROWS[] = {
    {Measurement::ROUND_TRIP_DELAY, "Round Trip Delay :\t%s ms\t", Q4},
    {Measurement::RX_LEVEL, "Rx Signal Level:\t %s dBm\t", NegatedQ4},
    {Measurement::TIMING_OFFSET, "Timing Offset  :\t%s ppm\t", Q4},
    {Measurement::FREQUENCY_OFFSET, "Frequency Offset:\t%s Hz\t", Q8},
    {Measurement::SNR, "Signal/Noise Ratio:\t%s dB\t", Q4},
    {Measurement::NEAR_ECHO_LEVEL, "Near Echo Signal Level:\t %s dBm\t", NegatedQ4},
    {Measurement::SIGNAL_TO_ECHO, "Signal/Echo Ratio:\t%s dB\t", Q4},
    {Measurement::HYBRID_DELAY, "Hybrid Delay :\t%s ms\t", Q4},
    {Measurement::FAR_ECHO_LEVEL, "Far echo + residual near echo Signal Level:\t %s dBm\t", NegatedQ4},
    {Measurement::L1_L2_NOISE_RATIO, "L1/L2 noise ratio:\t  %s dB\t", Q4},
    {Measurement::DC_OFFSET, "DC Offset:\t\t0x%x \t"},
    {Measurement::TOTAL_RX_POWER, "Total Rx Power:\t %s dBm\t", NegatedQ4},
    {Measurement::REMOTE_FREQUENCY_OFFSET, "Remote modem reported frequency offset:\t%s Hz\t", Q8},
    {Measurement::DIGITAL_SNR_60HZ, "PCM phase 2 digital detector SNR with 60Hz harmonics removed :\t%s dB\t", Q4},
    {Measurement::DIGITAL_SNR_50HZ, "PCM phase 2 digital detector SNR with 50Hz harmonics removed :\t%s dB\t", Q4},
    {Measurement::ANALOGUE_SNR, "PCM phase 2 analog detector SNR:\t%s dB\t", Q4},
    {Measurement::DIGITAL_SNR, "PCM phase 2 digital detector SNR:\t%s dB\t", Q4},
    {Measurement::ROBBED_BIT_SNR, "PCM phase 2 RBS detector SNR:\t%s dB\t", Q4},
    {Measurement::CENTRE_TAP_OFFSET, "Equalizer center tap offset:\t%d\t"},
    {Measurement::PAD, "PCM pad value:\t%d dB\t"},
    {Measurement::ROBBED_BIT_MAP, "PCM RBS map:\t0x%06x\t"},
    {Measurement::MU_LAW, "PCM Mu-law coding\t", "PCM A-law coding\t"},
    {Measurement::SHAPING_BITS, "PCM Spectral Shaping Bits:\t%d\t"},
    {Measurement::SELF_TEST_ERROR_RATE, "DataModem loopback self test bit error rate:\t%d.%2.2dE-6\t", Hundredths},
    {Measurement::EQUALISER_LENGTH, "V34 Eql Length: \t%d\t"},
    {Measurement::EQUALISER_OFFSET, "V34 Eql Offset: \t%d\t"},
    {Measurement::CM_DATA, "V8 call menu signal CM data:", Octets<'\t'>},
    {Measurement::JM_DATA, "V8 joint menu signal JM data:", Octets<'\t'>},
    {Measurement::IEEC_LENGTH, "PCM Ieec Length: \t%d\t"},
    {Measurement::IEEC_OFFSET, "PCM Ieec Offset: \t%d\t"},
    {Measurement::SEAMLESS_RATE_CHANGE, "Seamless Rate Change:\t enabled \t", "Seamless Rate Change:\t disabled \t"},
    {Measurement::BAND_EDGE_METRIC, "Band edge distortion metric: \t%d\t"},
    {Measurement::BAND_EDGE_CORRECTOR, "Band edge corrector selector: \t%d\t"},
};
constexpr Family MEASUREMENT{MEASUREMENT_ROWS};

constexpr Row DIALLING_ROWS[] = {
    {DialEvent::COMPLETED, "Dialing completed\t"},
    {DialEvent::NO_DIAL_TONE, "No dialtone\t"},
    {DialEvent::BONG, "Bong tone\t"},
    {DialEvent::NO_BONG, "No bong tone\t"},
    {DialEvent::ILLEGAL_MODIFIER, "Illegal dial modifier: %c\t"},
    {DialEvent::PULSE_DIGIT, "External Pulse Dial: %2d  make=%3dms brake=%3dms\t"},
};
constexpr Family DIALLING{DIALLING_ROWS};

constexpr Row FRAMING_ROWS[] = {
    {FramingEvent::FLAGS_DETECTED, "HDLC flags detected\t"},
};
constexpr Family FRAMING{FRAMING_ROWS};

constexpr Row LAPM_DISCONNECT_ROWS[] = {
    {DisconnectReason::REMOTE_REQUEST, "LAPM disconnected (remote requested disconnect)\t"},
    {DisconnectReason::LOCAL_REQUEST, "LAPM disconnected (local requested disconnect)\t"},
    {DisconnectReason::CONNECTION_FAILED, "LAPM disconnected (connection failed)\t"},
    {DisconnectReason::PROTOCOL_ERROR, "LAPM disconnected (protocol error)\t"},
    {DisconnectReason::COMPRESSION_ERROR, "LAPM disconnected (compression error)\t"},
    {DisconnectReason::INACTIVITY, "LAPM disconnected (inactivity timer expired)\t"},
    {DisconnectReason::RETRY_FAILED, "LAPM disconnected (retry failed)\t"},
};
constexpr Family LAPM_DISCONNECT{LAPM_DISCONNECT_ROWS};

constexpr Row LAPM_ERROR_ROWS[] = {
    {LinkError::BUFFER_OVERFLOW, "buffer overflow\t"},
    {LinkError::FRAME_TOO_LONG, "frame too long\t"},
    {LinkError::BAD_FRAME, "bad frame\t"},
    {LinkError::RETRIES_EXCEEDED, "N400 retries exceeded; retrain forced\t"},
};
constexpr Family LAPM_ERROR{LAPM_ERROR_ROWS, "unknown\t", "LAPM Error: "};

constexpr Row LAPM_TEST_ROWS[] = {
    {0, "passed\t"}, {1, "request ignored\t"}, {2, "already in progress\t"}, {3, "not supported\t"}, {4, "failed\t"},
};
constexpr Family LAPM_TEST{LAPM_TEST_ROWS, "result: %d\t", "LAPM test "};

constexpr Row LAPM_ROWS[] = {
    {LapmEvent::DISCONNECTED, LAPM_DISCONNECT},
    {LapmEvent::ESTABLISHED, "LAPM established connection\t"},
    {LapmEvent::ODP_DETECTED, "LAPM V.42 ODP detected\t"},
    {LapmEvent::ADP_DETECTED, "LAPM V.42 ADP detected\t"},
    {LapmEvent::UNKNOWN_ADP, "LAPM Unknown ADP detected\t"},
    {LapmEvent::TIMEOUT, "LAPM timeout\t"},
    {LapmEvent::MNP_DETECTED, "LAPM MNP frame detected\t"},
    {LapmEvent::DETECTION_FAILED, "LAPM pattern detection failed\t"},
    {LapmEvent::LINK_ERROR, LAPM_ERROR},
    {LapmEvent::TEST_RESULT, LAPM_TEST},
    {LapmEvent::FRAME_SENT, "LAPM TxFRAME l=%3d ", LapmFrame},
    {LapmEvent::FRAME_RECEIVED, "LAPM RxFRAME l=%3d ", LapmFrame},
    {LapmEvent::TX_STATISTICS, "LAPM Tx: %d frames sent;     %d frames retransmitted\t"},
    {LapmEvent::RX_STATISTICS, "LAPM Rx: %d frames received; %d frames rejected     \t"},
};
constexpr Family LAPM{LAPM_ROWS, "LAPM status %d\t"};

constexpr Row LAPM_PARAMETER_ROWS[] = {
    {LapmParameter::TX_WINDOW, "LAPM xmt  sliding window size: %3d\t"},
    {LapmParameter::RX_WINDOW, "LAPM rcv  sliding window size: %3d\t"},
    {LapmParameter::TX_FRAME_SIZE, "LAPM xmt max info field  size: %3d\t"},
    {LapmParameter::RX_FRAME_SIZE, "LAPM rcv max info field  size: %3d\t"},
    {LapmParameter::TEST_SUPPORT, "LAPM test functions supported    \t", "LAPM test functions not supported\t"},
    {LapmParameter::SELECTIVE_REJECT, "LAPM selective reject supported    \t", "LAPM selective reject not supported\t"},
    {LapmParameter::V42BIS, "LAPM Compression type V42bis"},
    {LapmParameter::V44, "LAPM Compression type V44"},
    {LapmParameter::COMPRESSION_DIRECTIONS, "LAPM compression %s      \t", CompressionDirections},
    {LapmParameter::TX_DICTIONARY, "LAPM Tx compression dict. size: %3d\t"},
    {LapmParameter::TX_STRING_LENGTH, "LAPM Tx comp.  max string size: %3d\t"},
    {LapmParameter::TX_HISTORY, "LAPM Tx comp.  max history size: %3d\t"},
    {LapmParameter::RX_DICTIONARY, "LAPM Rx compression dict. size: %3d\t"},
    {LapmParameter::RX_STRING_LENGTH, "LAPM Rx comp.  max string size: %3d\t"},
    {LapmParameter::RX_HISTORY, "LAPM Rx comp.  max history size: %3d\t"},
};
constexpr Family LAPM_PARAMETER{LAPM_PARAMETER_ROWS};

constexpr Row V42BIS_ERROR_ROWS[] = {
    {CompressionError::UNDEFINED_ESCAPE, "undefined escape sequence\t"},
    {CompressionError::CODEWORD_SIZE, "codeword size overflow\t"},
    {CompressionError::UNDEFINED_CODEWORD, "undefined codeword\t"},
};
constexpr Family V42BIS_ERROR{V42BIS_ERROR_ROWS, "unknown\t", "V42bis Error: "};

constexpr Row V42BIS_ROWS[] = {
    {CompressionEvent::ENCODER_TRANSPARENT, "V42bis Encoder: Transparent mode active\t"},
    {CompressionEvent::ENCODER_COMPRESSED, "V42bis Encoder: Compressed mode active\t"},
    {CompressionEvent::DECODER_TRANSPARENT, "V42bis Decoder: Transparent mode active\t"},
    {CompressionEvent::DECODER_COMPRESSED, "V42bis Decoder: Compressed mode active\t"},
    {CompressionEvent::DECODER_ERROR, V42BIS_ERROR},
    {CompressionEvent::ENCODER_STATISTICS, "V42bis Encoder statistic: %d bytes in / %d bytes out\t"},
    {CompressionEvent::DECODER_STATISTICS, "V42bis Decoder statistic: %d bytes in / %d bytes out\t"},
};
constexpr Family V42BIS{V42BIS_ROWS};

constexpr Row V44_ERROR_ROWS[] = {
    {CompressionError::UNDEFINED_ESCAPE, "undefined escape sequence\t"},
    {CompressionError::CODEWORD_SIZE, "codeword size overflow\t"},
    {CompressionError::UNDEFINED_CODEWORD, "undefined codeword\t"},
    {CompressionError::ORDINAL_SIZE, "ordinal size overflow\t"},
    {CompressionError::HISTORY_OVERFLOW, "history buffer overflow\t"},
};
constexpr Family V44_ERROR{V44_ERROR_ROWS, "unknown\t", "V44 Error: "};

constexpr Row V44_ROWS[] = {
    {CompressionEvent::ENCODER_TRANSPARENT, "V44 Encoder: Transparent mode active\t"},
    {CompressionEvent::ENCODER_COMPRESSED, "V44 Encoder: Compressed mode active\t"},
    {CompressionEvent::DECODER_TRANSPARENT, "V44 Decoder: Transparent mode active\t"},
    {CompressionEvent::DECODER_COMPRESSED, "V44 Decoder: Compressed mode active\t"},
    {CompressionEvent::DECODER_ERROR, V44_ERROR},
    {CompressionEvent::ENCODER_STATISTICS, "V44 Encoder statistic: %d bytes in / %d bytes out\t"},
    {CompressionEvent::DECODER_STATISTICS, "V44 Decoder statistic: %d bytes in / %d bytes out\t"},
};
constexpr Family V44{V44_ROWS};

constexpr Row CALLER_ID_ERROR_ROWS[] = {
    {CallerIdError::MARK_SIGNAL, ": mark signal error "},
    {CallerIdError::TOO_MANY_MARKS, ": too many mark bits between message words "},
    {CallerIdError::TOO_LONG, ": message too long,  truncated "},
    {CallerIdError::CHECKSUM, ": checksum error 0x%4x "},
    {CallerIdError::TOO_SHORT, ": message too short "},
};
constexpr Family CALLER_ID_ERROR{CALLER_ID_ERROR_ROWS, " %4d ", "Caller ID error"};

constexpr Row DTMF_CALLER_ID_ROWS[] = {
    {CallerIdError::NONE, "DTMF Caller ID reception finished : normally."},
    {CallerIdError::TIMEOUT, "DTMF Caller ID reception finished : timeout."},
    {CallerIdError::RING_DETECTED, "DTMF Caller ID reception finished : ring detected."},
};
constexpr Family DTMF_CALLER_ID{DTMF_CALLER_ID_ROWS};

constexpr Row CALLER_ID_ROWS[] = {
    {CallerIdEvent::FAILED, CALLER_ID_ERROR},
    {CallerIdEvent::SEIZURE_RECEIVED, "Caller ID: %d bytes of channel seizure received "},
    {CallerIdEvent::MARK_RECEIVED, "Caller ID: %d bytes of mark signal received "},
    {CallerIdEvent::DATE_AND_TIME, "Caller ID: IDtime: %c%c/%c%c, %c%c:%c%c ", CallTime},
    {CallerIdEvent::NUMBER, "Caller ID: telephone number: ", CountedText},
    {CallerIdEvent::NAME, "Caller ID: name: ", CountedText},
    {CallerIdEvent::FINISHED, "Caller ID: reception finished.\n"},
    {CallerIdEvent::UNKNOWN_MESSAGE, "Caller ID: unknown message: ", Octets<' '>},
    {CallerIdEvent::WHOLE_MESSAGE, "Caller ID: whole message: ", Octets<' '>},
    {CallerIdEvent::RAW_MESSAGE, "Caller ID: whole message: ", Octets<' '>},
    {CallerIdEvent::POSSIBLE_SEIZURE, "Caller ID: possible channel seizure received "},
    {CallerIdEvent::DTMF_FINISHED, DTMF_CALLER_ID},
    {CallerIdEvent::DTMF_NUMBER, "Caller ID: telephone number: ", CountedText},
    {CallerIdEvent::CALL_TYPE, "Caller ID: UK Call Type: ", CountedText},
    {CallerIdEvent::ORIGIN, "Caller ID: Origine: ", CountedText},
};
constexpr Family CALLER_ID{CALLER_ID_ROWS};

constexpr Row IO_ROWS[] = {
    {IoEvent::READ_READY, ""},
    {IoEvent::RX_OVERFLOW, "I/O status Rx data buffer overflow "},
    {IoEvent::SPACE_AVAILABLE, "I/O status Tx data buffer space available "},
    {IoEvent::TX_DRAINED, ""},
};
constexpr Family IO{IO_ROWS, "I/O status code %d "};

constexpr Row CAPABILITY_ROWS[] = {
    {Capability::SYMBOL_RATES, "Symbol rates bitmap:        %8x "},
    {Capability::DATA_RATES, "Data rates bitmap:          %8x "},
    {Capability::FEATURES, "Features bitmap:            %8x "},
    {Capability::DEMODULATOR, "Demod. capabilities bitmap: %8x "},
    {Capability::RATE_THRESHOLD, "Rate threshold adjustment:  %8x "},
    {Capability::TX_GAIN, "Xmt level adjustment:       %8x "},
    {Capability::HYBRID_DELAY, "Hybrid Delay setup: %s ms ", Q4},
    {Capability::AUXILIARY_FEATURES, "Auxiliary features bitmap:  %8x "},
};
constexpr Family CAPABILITY{CAPABILITY_ROWS, "Capabilities status code %d value %x "};

constexpr Row V8BIS_ROWS[] = {
    {V8bisEvent::ESI, "detected ESi "},
    {V8bisEvent::ESR, "detected ESr "},
    {V8bisEvent::MRE, "detected MRe "},
    {V8bisEvent::MRD, "detected MRd "},
    {V8bisEvent::CRE, "detected CRe "},
    {V8bisEvent::CRD, "detected CRd "},
    {V8bisEvent::MS, "detected MS "},
    {V8bisEvent::CL, "detected CL "},
    {V8bisEvent::CLR, "detected CLR "},
    {V8bisEvent::ACK1, "detected ACK(1) "},
    {V8bisEvent::ACK2, "detected ACK(2) "},
    {V8bisEvent::NAK1, "detected NAK(1) "},
    {V8bisEvent::NAK2, "detected NAK(2) "},
    {V8bisEvent::NAK3, "detected NAK(3) "},
    {V8bisEvent::NAK4, "detected NAK(4) "},
    {V8bisEvent::ANSWER_TONE, "detected ANS or ANSam or ANSpcm "},
    {V8bisEvent::QC_DETECTED, "detected %s %x ", V8bisQuickConnect},
    {V8bisEvent::QC_SENT, "sent %s %x ", V8bisQuickConnect},
    {V8bisEvent::QTS_DETECTED, "detected QTS "},
    {V8bisEvent::BAD_CRC, "frame CRC error "},
    {V8bisEvent::SIX_ONES, "received 6 consecutive binary ONE "},
    {V8bisEvent::FRAME_TOO_LONG, "frame longer than rx buffer size (%d) "},
    {V8bisEvent::FRAME_TOO_SHORT, "frame less than 3 bytes (received %d bits) "},
    {V8bisEvent::FRAME_NOT_OCTETS, "frame not integer number of bytes (received %d bits) "},
    {V8bisEvent::UNEXPECTED_SIGNAL, "received signal not in allowed procedures "},
    {V8bisEvent::TIMED_OUT, "timed out "},
    {V8bisEvent::REMOTE_REVISION, "remote revision number %d "},
    {V8bisEvent::FINISHED, "finished "},
    {V8bisEvent::AWAITING_HOST_MS, "waiting MS from host "},
};
constexpr Family V8BIS{V8BIS_ROWS, "status %d, value %d ", "V8bis "};

constexpr Row MNP_DISCONNECT_ROWS[] = {
    {DisconnectReason::REMOTE_REQUEST, "MNP disconnected (remote requested disconnect)\t"},
    {DisconnectReason::LOCAL_REQUEST, "MNP disconnected (local requested disconnect)\t"},
    {DisconnectReason::CONNECTION_FAILED, "MNP disconnected (connection failed)\t"},
    {DisconnectReason::PROTOCOL_ERROR, "MNP disconnected (protocol error)\t"},
    {DisconnectReason::COMPRESSION_ERROR, "MNP disconnected (compression error)\t"},
    {DisconnectReason::INACTIVITY, "MNP disconnected (inactivity timer expired)\t"},
    {DisconnectReason::RETRY_FAILED, "MNP disconnected (retry failed)\t"},
};
constexpr Family MNP_DISCONNECT{MNP_DISCONNECT_ROWS};

constexpr Row MNP_ERROR_ROWS[] = {
    {LinkError::BUFFER_OVERFLOW, "buffer overflow\t"},
    {LinkError::FRAME_TOO_LONG, "frame too long\t"},
    {LinkError::BAD_FRAME, "bad frame\t"},
};
constexpr Family MNP_ERROR{MNP_ERROR_ROWS, "unknown\t", "MNP Error: "};

constexpr Row MNP_ROWS[] = {
    {MnpEvent::DISCONNECTED, MNP_DISCONNECT},
    {MnpEvent::ESTABLISHED, "MNP esablished connection\t"},
    {MnpEvent::NEGOTIATION_FAILED, "MNP negotiation failed. Fallback\t"},
    {MnpEvent::LINK_ERROR, MNP_ERROR},
    {MnpEvent::TIMEOUT, "MNP Timeout. Last Sent=%d,!Ack=%d. Retransmitting from frame %d\t", MnpTimeout},
    {MnpEvent::BAD_SEQUENCE, "MNP LT frame has invalid sequence number\t"},
    {MnpEvent::RETRANSMITTING, "MNP Retransmit from frame %d. %d frames pending\t"},
    {MnpEvent::NACK, "MNP NACK. Send LA twice\t"},
    {MnpEvent::FRAME_SENT, "MNP %s %s LI=%d FrLen=%d, Data[1-X]=", MnpFrame},
    {MnpEvent::FRAME_RECEIVED, "MNP %s %s LI=%d FrLen=%d, Data[1-X]=", MnpFrame},
    {MnpEvent::TX_STATISTICS, "MNP Tx: %d frames sent;     %d frames retransmitted\t"},
    {MnpEvent::RX_STATISTICS, "MNP Rx: %d frames received; %d frames rejected     \t"},
};
constexpr Family MNP{MNP_ROWS, "MNP status %d\t"};

constexpr Row MNP_PARAMETER_ROWS[] = {
    {MnpParameter::PROTOCOL_LEVEL, "MNP protocol level: %d\t"},
    {MnpParameter::SERVICE_CLASS, "MNP service class: %d\t"},
    {MnpParameter::DATA_OPTIMISATION, "MNP data optimization enabled \t", "MNP data optimization disabled \t"},
    {MnpParameter::COMPRESSION, "MNP compression enabled \t", "MNP compression disabled \t"},
    {MnpParameter::FRAME_SIZE, "MNP max info field  size: %3d\t"},
    {MnpParameter::WINDOW, "MNP sliding window size: %3d\t"},
};
constexpr Family MNP_PARAMETER{MNP_PARAMETER_ROWS};

constexpr Row AUDIO_BUFFER_ROWS[] = {
    {AudioBufferEvent::FRAMES_LOST, "Audio frames lost: %d frames\t"},
    {AudioBufferEvent::RX_OVERFLOW, "Audio Rx buffer overflow. Req %d bytes, Avail %d bytes\t"},
    {AudioBufferEvent::RX_UNDERFLOW, "Audio Rx buffer underflow. Req %d bytes, Avail %d bytes\t"},
};
constexpr Family AUDIO_BUFFER{AUDIO_BUFFER_ROWS};

constexpr Row OVERLAY_ROWS[] = {
    {OverlayEvent::LOAD_BEGIN, "Overlay: load begin\t"},
    {OverlayEvent::LOAD_END, "Overlay: load end\t"},
    {OverlayEvent::TIME_ELAPSED, "Overlay: time elapsed: %d ms reported to data pump; %d ms actual\t"},
    {OverlayEvent::RECORDED, "Overlay: recorded %d ms of %s data\t", OverlayData},
    {OverlayEvent::REPLAYED, "Overlay: replayed %d ms of %s data\t", OverlayData},
    {OverlayEvent::REPLAY_DONE, "Overlay: replay done\t"},
};
constexpr Family OVERLAY{OVERLAY_ROWS};

constexpr Row V80_DISCONNECT_ROWS[] = {
    {DisconnectReason::REMOTE_REQUEST, "V80 disconnected (remote requested disconnect)\t"},
    {DisconnectReason::LOCAL_REQUEST, "V80 disconnected (local requested disconnect)\t"},
};
constexpr Family V80_DISCONNECT{V80_DISCONNECT_ROWS};

constexpr Row V80_ERROR_ROWS[] = {
    {1, "bad frame\t"},
};
constexpr Family V80_ERROR{V80_ERROR_ROWS, "unknown\t", "V80 Error: "};

constexpr Row V80_ROWS[] = {
    {V80Event::DISCONNECTED, V80_DISCONNECT},
    {V80Event::ESTABLISHED, "V80 esablished connection\t"},
    {V80Event::LINK_ERROR, V80_ERROR},
    {V80Event::FRAME_SENT, "V80TxFrame(Time=%d) L=%3d ", V80Frame},
    {V80Event::FRAME_RECEIVED, "V80RxFrame(Time=%d) L=%3d ", V80Frame},
    {V80Event::TX_STATISTICS, "V80 Tx: %d frames sent;     %d frames retransmitted\t"},
    {V80Event::RX_STATISTICS, "V80 Rx: %d frames received; %d frames rejected     \t"},
};
constexpr Family V80{V80_ROWS, "V80 status %d\t"};

constexpr Row CODEC_ROWS[] = {
    {CodecEvent::DMA_INTEGRITY, ": DMA integrity check failed\t"},
    {CodecEvent::DMA_DESYNCHRONISED, ": DMA desynchronized (nRx: %d; nTx: %d)\t"},
    {CodecEvent::CPU_CLOCK_ELAPSED, ": CPU clock elapsed\t"},
    {CodecEvent::INTERRUPT_DELAYED, ": Codec interrupt delayed (hwTime: %d; osTime: %d)\t"},
    {CodecEvent::LINE_SIDE_ERROR, ": Line side communications error\t"},
    {CodecEvent::WATCHDOG, ": Watchdog timer fired. %s ( %d ms elapsed)\t", Watchdog},
    {CodecEvent::RETRAIN_FORCED, ": Retraining Forced\t"},
    {CodecEvent::FIFO_OVERFLOW, ": FIFO Overflow. ( status: 0x%X ; FIFO depth: %d)\t"},
    {CodecEvent::DMA_ERROR, ": DMA Error. (rcvDmaStatus: 0x%X; xmtDmaStatus: 0x%X)\t"},
    {CodecEvent::DAA_LINK_FAILURE, ": DAA Link Failure\t"},
};
constexpr Family CODEC{CODEC_ROWS, " %d, Argument 1: 0x%X, Argument 2: 0x%X", "Codec Status"};

constexpr Row LINE_EVENT_ROWS[] = {
    {LineEvent::MONITOR_RESET_AFTER_REVERSAL, "OHLM reset after line reversal."},
    {LineEvent::DETECTOR_STARTED_AFTER_REVERSAL, "CP started after line reversal."},
    {LineEvent::FSK_STARTED_AFTER_RING_PULSE, "FSK CID started after RP-AS."},
    {LineEvent::FSK_STARTED_AFTER_RING, "FSK CID started after ring."},
    {LineEvent::MONITOR_OFF_FSK_ENDED, "OHLM off because FSK CID ended."},
    {LineEvent::MONITOR_OFF_DTMF_ENDED, "OHLM off because DTMF CID ended."},
    {LineEvent::MONITOR_OFF_DTMF_TIMEOUT, "OHLM off because DTMF CID timed out."},
    {LineEvent::DETECTOR_STARTED, "CP started."},
    {LineEvent::DETECTOR_STOPPED, "CP stoped."},
    {LineEvent::FSK_TIMEOUT, "FSK CID timed out."},
    {LineEvent::FSK_STARTED_AFTER_DTAS, "FSK CID started after DT-AS."},
    {LineEvent::MONITOR_OFF_FSK_TIMEOUT, "OHLM off because FSK CID timed out."},
};
constexpr Family LINE_EVENT{LINE_EVENT_ROWS};

constexpr Row CONNECTION_INFO_ROWS[] = {
    {ConnectionItem::CLEARED, "Clear Connection Statistics"},
    {ConnectionItem::MODULATION, "Modulation: %s", Named<StatModulationName>},
    {ConnectionItem::DATA_RATE, "Data rate: %d / %d bps"},
    {ConnectionItem::INITIAL_DATA_RATE, "Initial data rate: %d / %d bps"},
    {ConnectionItem::CARRIER, "Carrier frequency: %d / %d Hz"},
    {ConnectionItem::SYMBOL_RATE, "Symbol rate: %d / %d Hz"},
    {ConnectionItem::RETRAINS_REQUESTED, "Retrains requested: %d"},
    {ConnectionItem::RETRAINS_GRANTED, "Retrains granted: %d"},
    {ConnectionItem::RENEGOTIATIONS_REQUESTED, "Rate renegotiations requested: %d"},
    {ConnectionItem::RENEGOTIATIONS_GRANTED, "Rate renegatiations granted: %d"},
    {ConnectionItem::SIGNAL_LEVEL, "Signal Level: %d / %d -dBm"},
    {ConnectionItem::ROUND_TRIP_DELAY, "Round trip delay: %d ms"},
    {ConnectionItem::SNR, "SNR: %d dB"},
    {ConnectionItem::CHARACTERS, "Char count: %d / %d"},
    {ConnectionItem::FRAMES, "Frame count: %d / %d"},
    {ConnectionItem::FRAME_ERRORS, "Frame error count: %d / %d"},
    {ConnectionItem::PROTOCOL, "Protocol: %s", Named<CtlErrorControlName>},
    {ConnectionItem::FRAME_SIZE, "Frame size: %d"},
    {ConnectionItem::COMPRESSION, "Compression: %s", Named<CtlCompressionName>},
    {ConnectionItem::TERMINATION_CAUSE, "Disconnect reason: %s", Named<CtlTerminationCauseText>},
    {ConnectionItem::DIGITAL_MODEM, "Digital modem type: %s", Named<StatRemoteModemVendor>},
};
constexpr Family CONNECTION_INFO{CONNECTION_INFO_ROWS, "Unknown code %d\t", "Connection Status Info %d :  "};

constexpr Row SPEAKERPHONE_ROWS[] = {
    {SpeakerphoneEvent::TO_LINE_UNDERRUN, "Audio To Line Underrun\t"},
    {SpeakerphoneEvent::TO_LINE_OVERRUN, "Audio To Line Overrun\t"},
    {SpeakerphoneEvent::FROM_LINE_UNDERRUN, "Line To Audio Underrun\t"},
    {SpeakerphoneEvent::FROM_LINE_OVERRUN, "Line To Audio Overrun\t"},
    {SpeakerphoneEvent::AUDIO_DELAY, "Audio delay: %d (\"audioDelay\"=dword:%08X)\t", Twice},
    {SpeakerphoneEvent::AUDIO_RESET, "Audio Reset\t"},
};
constexpr Family SPEAKERPHONE{SPEAKERPHONE_ROWS, "code # %d value %d", "Speakerphone: "};

/// The applet asks this with every poll.
constexpr Row UNHANDLED_MESSAGE_ROWS[] = {
    {Message::IS_HOLD_BARRED, ""},
};
constexpr Family UNHANDLED_MESSAGE{UNHANDLED_MESSAGE_ROWS, "Status code 45, value %d "};

constexpr Row STATUS_ROWS[] = {
    {Status::SAMPLE_RATE, "Sampling rate:\t\t\t%6d Hz\t"},
    {Status::MODULATION, "Modulation: %s ", Named<StatModulationName>},
    {Status::RX_SYMBOL_RATE, "Rx symbol rate:\t\t\t%6d Hz\t", SymbolRate},
    {Status::TX_SYMBOL_RATE, "Tx symbol rate:\t\t\t%6d Hz\t", SymbolRate},
    {Status::RX_CARRIER, "Rx carrier frequency:\t\t%6d Hz\t"},
    {Status::TX_CARRIER, "Tx carrier frequency:\t\t%6d Hz\t"},
    {Status::TX_PREEMPHASIS, "Tx preemphasis filter:\t\t%6d \t\t"},
    {Status::TX_POWER_ADJUST, "Tx power adjustment:\t\t%6d dB\t", WholeDb},
    {Status::REMOTE_PREEMPHASIS, "Remote Tx preemphasis filter:\t%6d \t\t"},
    {Status::REMOTE_POWER_ADJUST, "Remote Tx power adjustment:\t%6d dB\t"},
    {Status::RX_RATE, "RxRate:  %5d bps ", Bps},
    {Status::TX_RATE, "TxRate:  %5d bps ", Bps},
    {Status::RX_DATA_MODE, "Rx Data Mode Active! "},
    {Status::TX_DATA_MODE, "Tx Data Mode Active! "},
    {Status::TONE_FINISHED, ""},
    {Status::DTMF_DIGIT, "DTMF %c ", Character},
    {Status::MODEM_SIGNAL, "%s signal ", ModemSignal},
    {Status::CALL_PROGRESS_TONE, "%s detected ", ProgressTone},
    {Status::CUSTOM_SIGNAL, "Custom signal %x ", ""},
    {Status::HDLC_PREAMBLE, "V.21 HDLC preamble detected! "},
    {Status::CIRCUIT, "V.24 circuit %3d %s", CircuitChange},
    {Status::HOOK_STATE, "Hook switch  ON ", "Hook switch OFF "},
    {Status::CALL_WAITING_TONE, "Call waiting tone detected "},
    {Status::MULTITONE, "MultiTone detected(%d,%d): %4d %4d %4d %4d "},
    {Status::PULSE_RELAY, "Pulse shunt relay  ON ", "Pulse shunt relay OFF "},
    {Status::RING_FREQUENCY, "Ring Frequency:\t\t%6d Hz\t"},
    {Status::LOW_FREQUENCY_INTERFERENCE, "Low Frequency Interference detected "},
    {Status::PUMP_ERROR, "Error # %d "},
    {Status::EXCEPTION, "V34 exception:  %8x "},
    {Status::CLEARDOWN, "Cleardown! "},
    {Status::REMOTE_CLEARDOWN, "Cleardown! (Remote request) "},
    {Status::CARRIER_PRESENT, "Carrier Present! "},
    {Status::CARRIER_LOST, "Carrier Lost! "},
    {Status::RETRAIN, "Retraining! "},
    {Status::REMOTE_RETRAIN, "Retraining!  (Remote request) "},
    {Status::RENEGOTIATION, "Rate Renegotiation! "},
    {Status::REMOTE_RENEGOTIATION, "Rate Renegotiation!  (Remote request) "},
    {Status::FALLBACK, "Fallback initiated! "},
    {Status::FALLFORWARD, "Fallforward initiated! "},
    {Status::CLEARDOWN_INITIATED, "Cleardown initiated! "},
    {Status::UNHANDLED_MESSAGE, UNHANDLED_MESSAGE},
    {Status::FAST_EXCHANGE, "Fast Parameter Xchange! "},
    {Status::REMOTE_FAST_EXCHANGE, "Fast Paramter Xchange! (Remote request) "},
    {Status::TRAINING, TRAINING},
    {Status::MEASUREMENT, MEASUREMENT},
    {Status::DIALLING, DIALLING},
    {Status::FRAMING, FRAMING},
    {Status::BREAK, "Break received (%s) %s \t", Break},
    {Status::LAPM, LAPM},
    {Status::LAPM_PARAMETER, LAPM_PARAMETER},
    {Status::V42BIS, V42BIS},
    {Status::CALLER_ID, CALLER_ID},
    {Status::IO, IO},
    {Status::CAPABILITY, CAPABILITY},
    {Status::SPEAKER, "Speaker  ON ", "Speaker OFF "},
    {Status::PROFILE_CHANGED, "AT Profile change"},
    {Status::DEBUG_REQUEST, "AT debug status code %d "},
    {Status::RESET_HARDWARE, "Reset hardware "},
    {Status::V8BIS, V8BIS},
    {Status::MNP, MNP},
    {Status::MNP_PARAMETER, MNP_PARAMETER},
    {Status::AUDIO_BUFFER, AUDIO_BUFFER},
    {Status::OVERLAY, OVERLAY},
    {Status::CALLER_ID_CIRCUIT, "Caller ID circuit activated", "Caller ID circuit deactivated"},
    {Status::V80, V80},
    {Status::COUNTRY_CHANGED, "Local country code changed: %d "},
    {Status::DTE_RATE, "DTE rate set to %d ", Bps},
    {Status::RESULT_CODE, "AT Response %d\t"},
    {Status::FRAMER_MODE, "Framer mode: \t%X\t"},
    {Status::A8R_INDICATION, "V8bis +A8R:%d", A8Indication},
    {Status::A8T_FINISHED, "V8bis: A8T transmition finished "},
    {Status::VERSION, "%s\t"},
    {Status::SOFTWARE_RING_DETECTOR, "SW ring detector on", "SW ring detector off"},
    {Status::CALLER_ID_CIRCUIT_RESET, "Caller ID circuit reset"},
    {Status::OVERCURRENT_THRESHOLD, "Overcurrent threshold: %d mA", "Overcurrent threshold: default"},
    {Status::HARDWARE_CONFIGURATION, "Hardware Configuration(S597) changed: 0x%X\t"},
    {Status::DTAS, "DTAS detected"},
    {Status::CODEC, CODEC},
    {Status::LINE_EVENT, LINE_EVENT},
    {Status::V92_DATA_CHANGED, "V92 data changed "},
    {Status::CONNECTION_INFO, CONNECTION_INFO},
    {Status::OVERCURRENT, "Overcurrent detected"},
    {Status::LOOP_CURRENT, "Loop current present", "No loop current"},
    {Status::V44, V44},
    {Status::SPEAKERPHONE, SPEAKERPHONE},
    {Status::AUDIO_HARDWARE, "Audio hardware: (\"pnpId\"=\"%s\") (\"driverVersion\"=\"%s\") (\"driverDate\"=\"%s\")",
     AudioHardware},
    {Status::RESPONSE_TEXT, "AT Response: %s\t"},
    {Status::COMMAND_TEXT, "AT Command: %s\t"},
    {Status::BIT_ERROR_TEST, "", BitErrorTest},
    {Status::CONNECTION_ESTABLISHED, "Connection established! \n"},
    {Status::TEST_CHECKSUM, "Test checksum = %x "},
    {Status::LOGGING_STARTED, "Logging started. File:  %s %d MB\t", Swapped},
    {Status::CAS_TONE, "CallWaitingDetector: CAS tone detected "},
    {Status::CALLER_ID_WAIT_CANCELLED,
     "DisablePendingCallWaitingMessage: Setting pCodec->reportCallWaitingAfterCid to false "},
    {Status::FAX_RECEIVE, "", FaxReceive},
};
constexpr Family STATUS{STATUS_ROWS, "Status code %d, value %d "};

} // namespace

void StatFormatStatusRecord(const StatusRecord& record, TextWriter& line)
{
    std::array<Word, 1 + STATUS_WORDS> words{Raw(record.code)};
    std::ranges::copy(record.words, words.begin() + 1);
    Compose(STATUS, words, line);
}
