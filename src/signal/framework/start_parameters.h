// The settings that the controller hands to every pump of a call.
#pragma once

#include "base/message.h"
#include "base/modulation.h"

#include <bit>

struct PumpStartParameters {
    uint32_t v34Options; ///< V34Option bits
    RateMask rateMask;
    RateMask pcmRateMask; ///< the downstream rates, without RATE_PCM
    uint32_t options12;   ///< passed through from the controller's settings
    uint32_t reserved16;
    uint32_t modeOptions;  ///< ModeOption bits
    uint32_t callFunction; ///< CallFunction bits
    uint32_t startOptions; ///< StartOption bits
    uint32_t lineOptions;  ///< ReceiverOption bits
    uint32_t options36;    ///< passed through from the controller's settings
    uint32_t v92Byte1;     ///< the two sides' V.92 capabilities, valid with StartOption::V92_BYTES_VALID
    uint32_t v92Byte2;
    std::array<uint32_t, 3> reserved48;
};
static_assert(sizeof(PumpStartParameters) == 60);

namespace V34Option {
/// Allows the symbol rate of an index into SYMBOL_RATES_HZ.
constexpr uint32_t SymbolRate(int index)
{
    return Bit(2 + index);
}
constexpr uint32_t ANALOGUE_SYMBOL_RATES = 0xFC;
constexpr uint32_t PCM = Bit(8);
} // namespace V34Option

namespace ModeOption {
constexpr uint32_t AUTOMODE = Bit(0);
constexpr uint32_t SEND_CI = Bit(1);
constexpr uint32_t CME = Bit(2); ///< this modem sits in circuit multiplication equipment
constexpr uint32_t LONG_INFO_PREAMBLE = Bit(3);
constexpr uint32_t AUTO_RETRAIN = Bit(4);
constexpr uint32_t AUTO_RENEGOTIATE = Bit(5);
constexpr uint32_t V32BIS = Bit(6);
constexpr uint32_t V17_SHORT_TRAINING = Bit(7);
constexpr uint32_t ECHO_PROTECTION_TONE = Bit(8);
constexpr uint32_t GUARD_TONE_1800 = Bit(9);
constexpr uint32_t GUARD_TONE_550 = Bit(10);
constexpr uint32_t CONSTELLATION_1664 = Bit(11);
constexpr uint32_t POWER_REDUCTION = Bit(12);
/// Allows the low or the high carrier of a V.34 symbol rate; 3429 baud has only one.
constexpr uint32_t Carrier(int index, bool high)
{
    return Bit(index < 5 ? 21 + 2 * index + high : 31);
}
/// For a forced V.34 start at the symbol rate of index 0 to 4.
constexpr uint32_t PresetHighCarrier(int index)
{
    return Bit(22 + 2 * index);
}
} // namespace ModeOption

/// The values of CallFunction::TEST.
enum class TestFunction : uint32_t { NONE, LOCAL_DIGITAL_LOOP, REMOTE_DIGITAL_LOOP, LOCAL_ANALOGUE_LOOP };

namespace CallFunction {
constexpr BitField TEST{0, 2};
constexpr uint32_t GRANT_REMOTE_LOOP = Bit(2);
constexpr uint32_t SELF_TEST = Bit(3);
constexpr BitField PRESET_PREEMPHASIS{4, 4};
constexpr uint32_t DIGITAL_MU_LAW = Bit(8);    ///< this, DIGITAL_PAD and UPSTREAM_3429: for a digital modem's INFO0
constexpr uint32_t PCM_DIGITAL_SIDE = Bit(10); ///< set and cleared by V.8 once the two modems have agreed
constexpr uint32_t PCM_ANALOGUE_CAPABLE = Bit(11);
constexpr uint32_t PCM_DIGITAL_CAPABLE = Bit(12);
constexpr uint32_t DIGITAL_ACCESS = Bit(13);
constexpr uint32_t DIGITAL_PAD = Bit(14);
constexpr uint32_t UPSTREAM_3429 = Bit(15);
constexpr BitField PCM_SHAPING_BITS{16, 3}; ///< sign bits of each frame that go to spectral shaping
constexpr uint32_t NOTCH_FORCES_2400 = Bit(21);
constexpr uint32_t REPORT_SIGNAL_ONLY = Bit(22); ///< the answering automode reports what it heard and starts no pump
constexpr uint32_t AWAIT_CI = Bit(23);
constexpr uint32_t SKIP_ANSWER_TONE = Bit(27);
constexpr uint32_t FORCED = Bit(31); ///< the first allowed pump starts without V.8 or automode
} // namespace CallFunction

namespace StartOption {
constexpr uint32_t QC_LAPM = Bit(0);
constexpr uint32_t QC_DIGITAL_FIRST = Bit(1); ///< this and the next: what a digital modem's QC octet announces
constexpr uint32_t QC_DIGITAL_SECOND = Bit(2);
constexpr uint32_t NO_QUICK_CONNECT = Bit(4);
constexpr uint32_t NO_SHORT_PHASE2 = Bit(5);
constexpr BitField HOLD_TIMEOUT_CODE{6, 4};
constexpr uint32_t ON_HOLD = Bit(10);       ///< V.8 is entered to wait, answering, for the call to resume
constexpr uint32_t CLEARDOWN = Bit(11);     ///< V.8 is entered only to end the call
constexpr uint32_t END_AFTER_QCA = Bit(13); ///< without V.8, phase 2 starts with a hold request
constexpr uint32_t START_AS_RETRAIN = Bit(14);
constexpr BitField RECOGNITION_TOLERANCE{15, 6}; ///< eighths of the stored error level; 0 for the default
constexpr uint32_t ANSWER_EVERY_QC = Bit(21);
constexpr uint32_t V92_BYTES_VALID = Bit(22); ///< V.8bis has already exchanged the quick-connect octets
constexpr uint32_t NO_SHORT_PHASE3 = Bit(28);
} // namespace StartOption

namespace ReceiverOption {
constexpr uint32_t TRACK_TIMING = Bit(8);
constexpr uint32_t TRACK_CARRIER = Bit(9);
constexpr uint32_t TRACK_JITTER = Bit(11);
constexpr uint32_t TRACK_GAIN = Bit(18);
constexpr uint32_t FAX_RESYNCHRONISE = TRACK_GAIN | Bit(19); ///< both must be set
constexpr uint32_t FIRST_DIFFERENCE = Bit(20);               ///< of the 8000 Hz front end
constexpr uint32_t IGNORE_QUIET_BLOCKS = Bit(21);
} // namespace ReceiverOption

/// A message that starts a call holds the role, the modulations and, from this word on, the start parameters.
constexpr int START_PARAMETERS_WORD = 3;

using StartParameterWords = std::array<uint32_t, sizeof(PumpStartParameters) / sizeof(uint32_t)>;

constexpr CoreMessage StartMessage(Message type, Role role, ModulationMask mask, const PumpStartParameters& parameters)
{
    CoreMessage message{type, role, mask};
    int number = START_PARAMETERS_WORD;
    for (const uint32_t word : std::bit_cast<StartParameterWords>(parameters))
        message.Set(number++, word);
    return message;
}

constexpr PumpStartParameters StartParametersOf(const CoreMessage& message)
{
    StartParameterWords words{};
    int number = START_PARAMETERS_WORD;
    for (uint32_t& word : words)
        word = message.Get<uint32_t>(number++);
    return std::bit_cast<PumpStartParameters>(words);
}

constexpr TestFunction TestFunctionOf(const PumpStartParameters& parameters)
{
    return TestFunction{CallFunction::TEST.Of(parameters.callFunction)};
}
