// The fields of the bit-mapped registers, by name.
#pragma once

#include "controller/settings/registers.h"
#include "link/lapm/options.h"
#include "link/mnp/options.h"
#include "signal/framework/start_parameters.h"

/// A field of a register in the current instance.
struct Setting {
    Reg reg;
    BitField bits;

    constexpr Setting(Reg number, int shift, int width = 1) : reg(number), bits{shift, width} {}
    constexpr Setting(Reg number, BitField field) : reg(number), bits(field) {}

    template <typename T = uint32_t>
    T Get() const
    {
        return static_cast<T>(bits.Of(CtlGetRegister(reg)));
    }

    template <typename T>
    void Set(T value) const
    {
        CtlSetSRegBits(reg, static_cast<uint32_t>(value), bits);
    }

    template <typename T>
    bool Is(T value) const
    {
        return Get<T>() == value;
    }

    bool IsOn() const { return Get() != 0; }
};

/// For a register that is handed as it is to a link or a pump, which names its bits.
constexpr Setting Flag(Reg number, uint32_t bit)
{
    return {number, std::countr_zero(bit)};
}

/// M.
enum class SpeakerMode { NEVER, UNTIL_CONNECTED, ALWAYS, AFTER_DIALLING };
/// &D.
enum class DtrAction { NOTHING, COMMAND_MODE, HANG_UP, RESET };
/// &K.
enum class FlowSetting { NONE = 0, RTS_CTS = 3, XON_XOFF = 4, BOTH = 6 };
/// &Q.
enum class OperatingMode { DIRECT = 0, SYNCHRONOUS = 1, MNP = 2, LAPM = 3, ERROR_CONTROL = 5, BUFFERED = 6 };
/// +CWT and +PCW.
enum class CallWaitingAction { NOTHING, HANG_UP, NOTIFY };
/// S36: what follows when LAPM cannot be established.
enum class Fallback {
    HANG_UP = 0,
    DIRECT = 1,
    BUFFERED = 3,
    MNP_OR_HANG_UP = 4,
    MNP_OR_DIRECT = 5,
    MNP_OR_BUFFERED = 7
};
/// S48: how LAPM is started.
enum class Negotiation { LAPM_AT_ONCE = 0, DETECT = 7, NO_LAPM = 128 };

/// The bits of Reg::V92_START_OPTIONS that withhold quick connect and the other V.92 start-up features.
constexpr uint32_t V92_FEATURES_WITHHELD = 0x1F800030;
/// The value of Reg::FEATURE_OPTIONS in a country that knows nothing of V.92.
constexpr uint32_t FEATURES_WITHOUT_V92 = 255;

namespace setting {

inline constexpr Setting LINE_CURRENT_REQUIRED{Reg::COMMAND_OPTIONS, 0};
inline constexpr Setting ECHO_COMMANDS{Reg::COMMAND_OPTIONS, 1};
inline constexpr Setting QUIET{Reg::COMMAND_OPTIONS, 2};
inline constexpr Setting VERBOSE{Reg::COMMAND_OPTIONS, 3};
inline constexpr Setting PULSE_DIALLING{Reg::COMMAND_OPTIONS, 5};
inline constexpr Setting FAST_PULSE_CHOSEN{Reg::COMMAND_OPTIONS, 6};

inline constexpr Setting JACK_TYPE{Reg::CIRCUIT_OPTIONS, 1};
inline constexpr Setting DTR_ACTION{Reg::CIRCUIT_OPTIONS, 3, 2};
inline constexpr Setting DCD_FOLLOWS_CARRIER{Reg::CIRCUIT_OPTIONS, 5};
inline constexpr Setting DSR_FOLLOWS_CALL{Reg::CIRCUIT_OPTIONS, 6};
inline constexpr Setting LONG_SPACE_DISCONNECT{Reg::CIRCUIT_OPTIONS, 7};

inline constexpr Setting SPEAKER_VOLUME{Reg::SPEAKER_OPTIONS, 0, 2};
inline constexpr Setting SPEAKER_MODE{Reg::SPEAKER_OPTIONS, 2, 2};
inline constexpr Setting RESULT_LEVEL{Reg::SPEAKER_OPTIONS, 4, 3};
inline constexpr Setting DEFAULT_PULSE_RATIO{Reg::SPEAKER_OPTIONS, 7};

inline constexpr Setting BELL_MODE_LOCKED{Reg::LINE_TONE_OPTIONS, 0};
inline constexpr Setting BUSY_CYCLES{Reg::LINE_TONE_OPTIONS, 1, 3};
inline constexpr Setting SKIP_DTMF_LETTERS{Reg::LINE_TONE_OPTIONS, 4};
inline constexpr Setting NO_BUSY_WHILE_DIALLING{Reg::LINE_TONE_OPTIONS, 5};
inline constexpr Setting GUARD_TONE{Reg::LINE_TONE_OPTIONS, 6, 2};

inline constexpr Setting UPSTREAM_3429{Reg::MODE_OPTIONS, 0};
inline constexpr Setting GRANT_REMOTE_LOOP{Reg::MODE_OPTIONS, 1};
inline constexpr Setting LEASED_LINE{Reg::MODE_OPTIONS, 2};
inline constexpr Setting BELL_VARIANT{Reg::MODE_OPTIONS, 5};
inline constexpr Setting BELL_MODE{Reg::MODE_OPTIONS, 6};
inline constexpr Setting LIMIT_TO_DTE_RATE{Reg::MODE_OPTIONS, 7};

inline constexpr Setting CALL_WAITING{Reg::PROTOCOL_OPTIONS, 0, 2};
inline constexpr Setting PULSE_RATIO{Reg::PROTOCOL_OPTIONS, 3, 2};
inline constexpr Setting FAST_PULSES{Reg::PROTOCOL_OPTIONS, 4};
inline constexpr Setting OPERATING_MODE{Reg::PROTOCOL_OPTIONS, 5, 3};

inline constexpr Setting V32BIS_CHOSEN{Reg::REPORT_OPTIONS, 0};
inline constexpr Setting AUTOMODE{Reg::REPORT_OPTIONS, 1};
inline constexpr Setting PROGRESS_REPORTS{Reg::REPORT_OPTIONS, 2, 2};
inline constexpr Setting CALLER_ID{Reg::REPORT_OPTIONS, 4, 2};
inline constexpr Setting PLAIN_V32_CHOSEN{Reg::REPORT_OPTIONS, 6};

inline constexpr Setting FALLBACK{Reg::FALLBACK_ACTION, 0, 3};
inline constexpr Setting FLOW_CONTROL{Reg::FLOW_OPTIONS, 0, 3};

inline constexpr Setting EXTENSION_DETECTION{Reg::BREAK_OPTIONS, 0, 3};
inline constexpr Setting BREAK_HANDLING{Reg::BREAK_OPTIONS, 3, 3};
inline constexpr Setting DATA_CALLS_BARRED{Reg::BREAK_OPTIONS, 6};
inline constexpr Setting REPEAT_BARRED{Reg::BREAK_OPTIONS, 7};

inline constexpr Setting COMPRESSION{Reg::COMPRESSION_OPTIONS, 0, 2};
inline constexpr Setting MNP5{Reg::COMPRESSION_OPTIONS, 0};
inline constexpr Setting V42BIS{Reg::COMPRESSION_OPTIONS, 1};
inline constexpr Setting AUTO_RETRAIN{Reg::COMPRESSION_OPTIONS, 2, 2};
inline constexpr Setting COMPRESS_ONE_WAY{Reg::COMPRESSION_OPTIONS, 4};
inline constexpr Setting MNP_BLOCK_SIZE{Reg::COMPRESSION_OPTIONS, 5, 2};
inline constexpr Setting COMPRESS_TRANSMIT_ONLY{Reg::COMPRESSION_OPTIONS, 7};

inline constexpr Setting NEGOTIATION{Reg::V42_NEGOTIATION, 0, 8};

inline constexpr Setting START_UP_SIGNALS{Reg::MODULATIONS_LOW, 0, 4}; ///< the low four bits of a ModulationMask
inline constexpr Setting ITU_ANSWER_TONE{Reg::MODULATIONS_LOW, 0};
inline constexpr Setting V8BIS_OFFERED{Reg::MODULATIONS_LOW, 3};
inline constexpr Setting V92_OFFERED{Reg::MODULATIONS_LOW, 4};
inline constexpr Setting V34_OFFERED{Reg::MODULATIONS_MIDDLE, 4};
inline constexpr Setting V90_OFFERED{Reg::MODULATIONS_MIDDLE, 6};
inline constexpr Setting BELL103_OFFERED{Reg::MODULATIONS_HIGH, 3};

inline constexpr Setting DIAL_MODES{Reg::DIAL_OPTIONS, 0, 3};
inline constexpr Setting FAST_PULSES_ALLOWED{Reg::DIAL_OPTIONS, 3};
inline constexpr Setting CALLING_TONE{Reg::DIAL_OPTIONS, 4};
inline constexpr Setting MANUAL_OFF_HOOK_ALLOWED{Reg::DIAL_OPTIONS, 5};
inline constexpr Setting SPEAKER_REQUIRED{Reg::DIAL_OPTIONS, 6};
inline constexpr Setting COUNTRY_BLIND_WAIT{Reg::DIAL_OPTIONS, 7};

inline constexpr Setting DIAL_MODIFIERS{Reg::COUNTRY_DIAL_OPTIONS, 0, 5};
inline constexpr Setting TEST_GUARD_TONE{Reg::COUNTRY_DIAL_OPTIONS, 0, 2};
inline constexpr Setting SECONDARY_DIAL_TONE{Reg::COUNTRY_DIAL_OPTIONS, 5};
inline constexpr Setting FIXED_PCM_CONNECT_RATE{Reg::COUNTRY_DIAL_OPTIONS, 6};

inline constexpr Setting BLACKLIST_BARS_ALL{Reg::V92_OPTIONS, 0};
inline constexpr Setting MODEM_ON_HOLD{Reg::V92_OPTIONS, 1};
inline constexpr Setting SERVICE_CODE_PAUSES{Reg::V92_OPTIONS, 2};
inline constexpr Setting PRESET_START_OPTION{Reg::V92_OPTIONS, 3};
inline constexpr Setting STEADY_CTS{Reg::V92_OPTIONS, 5};
inline constexpr Setting NO_CALL_WAITING_RING{Reg::V92_OPTIONS, 6};

inline constexpr Setting SYMBOL_RATE_3200{Reg::SYMBOL_RATES_LOW, 6};
inline constexpr Setting CALLER_ID_MODE{Reg::CALLER_ID_MODE, 0, 4};
inline constexpr Setting RING_PATTERNS{Reg::DISTINCTIVE_RING, 0, 4};

inline constexpr Setting DTE_RATE_REPORT{Reg::EXTENDED_REPORT_OPTIONS, 0};
inline constexpr Setting MODULATION_REPORT{Reg::EXTENDED_REPORT_OPTIONS, 1};
inline constexpr Setting TIMED_BREAK{Reg::EXTENDED_REPORT_OPTIONS, 2};
inline constexpr Setting ERROR_CONTROL_REPORT{Reg::EXTENDED_REPORT_OPTIONS, 3};
inline constexpr Setting COMPRESSION_REPORT{Reg::EXTENDED_REPORT_OPTIONS, 4};

inline constexpr Setting CONNECT_LINE_RATE{Reg::RESULT_OPTIONS, 0};
inline constexpr Setting CONNECT_ARQ{Reg::RESULT_OPTIONS, 1};
inline constexpr Setting CARRIER_RESULT{Reg::RESULT_OPTIONS, 2};
inline constexpr Setting PROTOCOL_RESULT{Reg::RESULT_OPTIONS, 3};
inline constexpr Setting CARRIER_BOTH_RATES{Reg::RESULT_OPTIONS, 4};
inline constexpr Setting COMPRESSION_RESULT{Reg::RESULT_OPTIONS, 5};
inline constexpr Setting CONNECT_SUFFIX{Reg::RESULT_OPTIONS, 7};

inline constexpr Setting COUNTRY_SELECTABLE{Reg::PERMISSION_OPTIONS, 0};
inline constexpr Setting FAX_ALLOWED{Reg::PERMISSION_OPTIONS, 1};
inline constexpr Setting VOICE_ALLOWED{Reg::PERMISSION_OPTIONS, 3};
inline constexpr Setting SPEAKERPHONE_ALLOWED{Reg::PERMISSION_OPTIONS, 4};

inline constexpr Setting PUMP_RETRAINS = Flag(Reg::MODULATION_OPTIONS, ModeOption::AUTO_RETRAIN);
inline constexpr Setting PUMP_RENEGOTIATES = Flag(Reg::MODULATION_OPTIONS, ModeOption::AUTO_RENEGOTIATE);

inline constexpr Setting QUICK_CONNECT_LAPM = Flag(Reg::V92_START_OPTIONS, StartOption::QC_LAPM);
inline constexpr Setting NO_PCM_UPSTREAM = Flag(Reg::V92_START_OPTIONS, V92Withheld::PCM_UPSTREAM);
inline constexpr Setting NO_SHORT_PHASE1 = Flag(Reg::V92_START_OPTIONS, V92Withheld::SHORT_PHASE1);
inline constexpr Setting NO_SHORT_PHASE2 = Flag(Reg::V92_START_OPTIONS, V92Withheld::SHORT_PHASE2);
inline constexpr Setting HOLD_TIME{Reg::V92_START_OPTIONS, StartOption::HOLD_TIMEOUT_CODE};
inline constexpr Setting FULL_START_UP{Reg::V92_START_OPTIONS, 12};

inline constexpr Setting CHARACTER_FORMAT{Reg::DATA_FORMAT, 0, 7};
inline constexpr Setting V44_PARAMETERS{Reg::DATA_FORMAT, 8, 24};
inline constexpr Setting V44_DIRECTIONS{Reg::DATA_FORMAT, 8, 2};
inline constexpr Setting V44_TX_LONG_HISTORY{Reg::DATA_FORMAT, 10};
inline constexpr Setting V44_RX_LONG_HISTORY{Reg::DATA_FORMAT, 11};
inline constexpr Setting V44_TX_CODEWORDS{Reg::DATA_FORMAT, 12, 2};
inline constexpr Setting V44_RX_CODEWORDS{Reg::DATA_FORMAT, 14, 2};
inline constexpr Setting V44_TX_STRING{Reg::DATA_FORMAT, 16, 8};
inline constexpr Setting V44_RX_STRING{Reg::DATA_FORMAT, 24, 8};

inline constexpr Setting PCM_ALLOWED{Reg::SYMBOL_RATES, 8};

inline constexpr Setting LAPM_ANSWERER = Flag(Reg::LAPM_OPTIONS, LapmOption::ANSWERER);
inline constexpr Setting SELECTIVE_REJECT = Flag(Reg::LAPM_OPTIONS, LapmOption::SELECTIVE_REJECT);
inline constexpr Setting LAPM_WINDOW{Reg::LAPM_OPTIONS, LapmOption::WINDOW};
inline constexpr Setting LAPM_FRAME_SIZE{Reg::LAPM_OPTIONS, LapmOption::FRAME_SIZE};
inline constexpr Setting V42BIS_CODEWORDS{Reg::LAPM_OPTIONS, LapmOption::V42BIS_CODEWORDS};
inline constexpr Setting V42BIS_STRING{Reg::LAPM_OPTIONS, LapmOption::V42BIS_STRING};

inline constexpr Setting MNP_FRAME_SIZE{Reg::MNP_OPTIONS, MnpOption::FRAME_SIZE};
inline constexpr Setting MNP_ANSWERER = Flag(Reg::MNP_OPTIONS, MnpOption::ANSWERER);

inline constexpr Setting SEAMLESS_RATE_CHANGE{Reg::CALL_FUNCTION, 30};
inline constexpr Setting COMPRESSION_ANSWERER{Reg::COMPRESSION_PARAMETERS, 0};

inline constexpr Setting PCM_UPSTREAM_BARRED{Reg::FEATURE_OPTIONS, 0};
inline constexpr Setting V92_BARRED{Reg::FEATURE_OPTIONS, 1};
inline constexpr Setting HOLD_BARRED{Reg::FEATURE_OPTIONS, 2};
inline constexpr Setting V44_BARRED{Reg::FEATURE_OPTIONS, 3};
inline constexpr Setting CALLER_ID_ON_HOLD_BARRED{Reg::FEATURE_OPTIONS, 4};

} // namespace setting
