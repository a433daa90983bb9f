// %T: steady test signals for the approval laboratory, and its way of choosing a country.
#include "controller/call/handshake.h"
#include "controller/call/line.h"
#include "controller/call/originate.h"
#include "controller/commands/handlers.h"
#include "controller/dte/command_line.h"
#include "controller/settings/country.h"
#include "link/data_link.h"
#include "signal/dsp/scalar.h"
#include "signal/tones/generator.h"

#include <tuple>

using namespace Modulation;

namespace {

/// The numbers after %TT that are not rows of the tables below.
enum Test : uint32_t {
    LAST_DTMF_DIGIT = 0x0F,
    LAST_MARKING_TEST = 0x16,
    SILENCE = 0x30,
    ANSWER_TONE = 0x31,
    GUARD_TONE = 0x32,
    DATA_CALLING = 0x33,
    FAX_CALLING = 0x34,
    FREE_TONES = 0x35,
    FAX_FLAGS = 0x40,
    V34_FULL = 0x60,
    V34_OR_PCM = 0x61,
};

struct DataTest {
    uint32_t number;
    ModulationMask modulation;
    RateMask rates;
    Role role;
};

constexpr RateMask V23_RATES = RateBit(75) | RateBit(1200);

constexpr DataTest DATA_TESTS[] = {
    {0x10, V21, RateBit(300), Role::CALLING},    {0x11, V21, RateBit(300), Role::ANSWERING},
    {0x12, V23, V23_RATES, Role::CALLING},       {0x13, V23, V23_RATES, Role::ANSWERING},
    {0x15, V22, RateBit(1200), Role::CALLING},   {0x16, V22, RateRange(1200, 2400), Role::CALLING},
    {0x17, V22, RateBit(1200), Role::ANSWERING}, {0x18, V22, RateRange(1200, 2400), Role::ANSWERING},
    {0x19, V21, RateBit(300), Role::CALLING},    {0x1A, V21, RateBit(300), Role::ANSWERING},
    {0x1B, V23, V23_RATES, Role::CALLING},       {0x1C, V23, V23_RATES, Role::ANSWERING},
    {0x20, V32, RateBit(9600), Role::CALLING},   {0x21, V32, RateBit(14400), Role::CALLING},
    {0x22, V32, RateBit(19200), Role::CALLING},
};

struct FaxTest {
    ModulationMask modulation;
    uint32_t bps;
    uint32_t options;
};

constexpr uint32_t LONG_TRAINING = ModeOption::ECHO_PROTECTION_TONE;
constexpr uint32_t SHORT_TRAINING = ModeOption::ECHO_PROTECTION_TONE | ModeOption::V17_SHORT_TRAINING;

/// From FAX_FLAGS on.
constexpr FaxTest FAX_TESTS[] = {
    {V21, 300},
    {V27TER, 2400, LONG_TRAINING},
    {V27TER, 4800, LONG_TRAINING},
    {V29, 7200},
    {V29, 9600},
    {V17, 7200, LONG_TRAINING},
    {V17, 7200, SHORT_TRAINING},
    {V17, 9600, LONG_TRAINING},
    {V17, 9600, SHORT_TRAINING},
    {V17, 12000, LONG_TRAINING},
    {V17, 12000, SHORT_TRAINING},
    {V17, 14400, LONG_TRAINING},
    {V17, 14400, SHORT_TRAINING},
};

/// By index into SYMBOL_RATES_HZ.
constexpr uint32_t MAX_V34_BPS[] = {21600, 26400, 26400, 28800, 31200, 33600};

constexpr uint32_t MARKS = 0xFF;
constexpr uint32_t SPACES = 0x00;
constexpr uint32_t HDLC_FLAGS = 0x25;

void Prepare(Reg level, LinkMode framer = LinkMode::OCTET_SYNC, uint32_t idle = SPACES)
{
    CtlSetTransmitLevel(level);
    Dispatch(Message::START_DATA_LINK, framer, idle);
}

PumpStartParameters TestParameters(RateMask rates)
{
    const uint32_t options = CtlGetExtRegister(Reg::MODULATION_OPTIONS) & ~ModeOption::AUTOMODE;
    PumpStartParameters parameters = CtlBuildStartParameters({.rates = rates, .options = options});
    parameters.rateMask = rates;
    return parameters;
}

bool StartPump(Message type, Role role, ModulationMask modulation, const PumpStartParameters& parameters)
{
    CoreMessage message = StartMessage(type, role, modulation, parameters);
    return CoreDispatchMessage(message);
}

bool SendDigit(uint32_t number)
{
    constexpr int32_t ONE_DAY_MS = 24 * 3600 * 1000;
    constexpr uint8_t LOUD_DTMF_LEVEL = 6;
    if (Core().lineInterfaceType == LINE_INTERFACE_LEVEL_MONITORED && CtlGetSReg(Reg::DTMF_LEVEL) < LOUD_DTMF_LEVEL)
        CtlReport(Status::LINE_REQUEST, LineRequest::DTMF_BOOST, LineRequest::DTMF_BOOST);

    const char string[] = {'T', "0123456789*#ABCD"[number], '\0'};
    DialRequest request = CtlPrepareDialMessage(string, true, CtlDialOptions(true));
    request.dtmfOnMs = ONE_DAY_MS;
    CtlSetDialLevel();
    return CtlStartDialler(request);
}

bool SendData(const DataTest& test)
{
    constexpr BitField GUARD_TONES{9, 2};
    Prepare(Reg::DATA_TX_LEVEL, LinkMode::OCTET_SYNC, test.number <= LAST_MARKING_TEST ? MARKS : SPACES);
    PumpStartParameters parameters = TestParameters(test.rates);
    if (test.modulation == V22)
        parameters.modeOptions =
            (CtlGetModeOptions() & ~ModeOption::AUTOMODE) | GUARD_TONES.Placed(setting::TEST_GUARD_TONE.Get());
    return StartPump(Message::START_FORCED_DATA_CALL, test.role, test.modulation, parameters);
}

bool SendFax(const FaxTest& test)
{
    if (test.modulation == V21)
        Prepare(Reg::FAX_TX_LEVEL, LinkMode::HDLC, HDLC_FLAGS);
    else
        Prepare(Reg::FAX_TX_LEVEL);
    PumpStartParameters parameters = TestParameters(RateBit(test.bps));
    parameters.modeOptions = (parameters.modeOptions & ~SHORT_TRAINING) | test.options;
    parameters.callFunction = 0;
    return StartPump(Message::START_FAX_CALL, Role::CALLING, test.modulation, parameters);
}

/// Each value follows a comma; those not given are 0.
template <size_t Size>
std::array<uint32_t, Size> ParseArguments(CommandLine& line)
{
    std::array<uint32_t, Size> values{};
    for (uint32_t& value : values) {
        if (line.Accept(","))
            value = AtParseNumberAuto(line);
    }
    return values;
}

/// Up to four pairs of a frequency in Hz and a level in -dBm.
bool SendTones(CommandLine& line)
{
    constexpr int UNITY_LEVEL = 5;
    const auto values = ParseArguments<2 * MAX_TONES>(line);
    CoreMessage message{Message::START_TONES, ENDLESS};
    for (int tone = 0; tone < MAX_TONES; ++tone) {
        const uint32_t hertz = std::min<uint32_t>(values[2 * tone], CODEC_RATE_HZ / 2);
        const int level = std::min<uint32_t>(values[2 * tone + 1], UINT8_MAX);
        message.Set(2 + tone, hertz);
        message.Set(2 + MAX_TONES + tone, hertz ? DspDbToPower(8 * (UNITY_LEVEL - level)) : 0);
    }
    Dispatch(Message::SET_TX_GAIN, DspDbToPower(8 * UNITY_LEVEL));
    return CoreDispatchMessage(message);
}

bool SendV34(uint32_t bps, uint32_t symbolRateHz, uint32_t answering, uint32_t highCarrier, uint32_t preemphasis)
{
    const int index = static_cast<int>(std::ranges::find(SYMBOL_RATES_HZ, symbolRateHz) - SYMBOL_RATES_HZ.begin());
    if (index >= Count(MAX_V34_BPS) || bps == 0 || bps % 2400 != 0 || bps > MAX_V34_BPS[index] ||
        (bps == 2400 && index != 0) || answering > 1 || highCarrier > 1 || preemphasis > INT32_MAX)
        return false;

    Prepare(Reg::DATA_TX_LEVEL);
    PumpStartParameters parameters = TestParameters(RateBit(bps));
    parameters.v34Options = V34Option::SymbolRate(index);
    parameters.callFunction = CallFunction::PRESET_PREEMPHASIS.With(parameters.callFunction, preemphasis);
    // The highest symbol rate has only one carrier.
    if (!highCarrier && index < Count(MAX_V34_BPS) - 1)
        parameters.modeOptions &= ~ModeOption::PresetHighCarrier(index);
    return StartPump(Message::START_FORCED_DATA_CALL, static_cast<Role>(answering), V34, parameters);
}

bool SendAtRate(uint32_t bps)
{
    const bool pcm = bps >= 28000 && bps <= 48000 && std::ranges::count(PCM_RATES_BPS, bps);
    if (bps != 0 && !pcm)
        return SendV34(bps, bps == 2400 ? 2400 : 3429, 0, 0, 0);
    Prepare(Reg::DATA_TX_LEVEL);
    return Dispatch(Message::START_TEST_SIGNAL);
}

bool SendFixedSignal(uint32_t number)
{
    Prepare(number == FAX_CALLING ? Reg::FAX_TX_LEVEL : Reg::DATA_TX_LEVEL);
    switch (number) {
    case ANSWER_TONE: return StartPump(Message::START_DATA_CALL, Role::ANSWERING, V25, TestParameters(0));
    case GUARD_TONE: return Dispatch(Message::START_DUAL_TONE, ENDLESS, 1800, 0, 0, 0, UNITY_TX_GAIN);
    case DATA_CALLING: CtlSendCadence({FAX_CALLING_TONE.onMs, FAX_CALLING_TONE.offMs, DATA_CALLING_TONE.hertz}); break;
    case FAX_CALLING: CtlSendCadence(FAX_CALLING_TONE); break;
    }
    return true;
}

bool StartSignal(CommandLine& line)
{
    const uint32_t number = AtParseNumber(line, HEXADECIMAL);
    if (number <= LAST_DTMF_DIGIT)
        return SendDigit(number);
    if (const DataTest* test = std::ranges::find(DATA_TESTS, number, &DataTest::number); test != std::end(DATA_TESTS))
        return SendData(*test);
    if (number >= SILENCE && number <= FAX_CALLING)
        return SendFixedSignal(number);
    if (number == FREE_TONES)
        return SendTones(line);
    if (number - FAX_FLAGS < std::size(FAX_TESTS))
        return SendFax(FAX_TESTS[number - FAX_FLAGS]);
    if (number == V34_FULL)
        return std::apply(SendV34, ParseArguments<5>(line));
    return number == V34_OR_PCM && SendAtRate(ParseArguments<1>(line)[0]);
}

} // namespace

bool AtSignalTest(CommandLine& line)
{
    if (line.Accept("19,0,"))
        return CtlSelectCountryByCode(AtParseNumber(line, HEXADECIMAL));
    if (line.Accept("E=")) {
        const uint32_t allow = AtParseNumber(line);
        CtlCountry().registerWritable = allow == 1;
        return allow <= 1;
    }
    if (!line.Accept("T") || CtlCall().state != CtlState::IDLE)
        return false;

    if (!StartSignal(line)) {
        CtlStopServices();
        return false;
    }
    CtlLeaveCommandMode();
    CtlSetHookState(OFF_HOOK);
    CtlCall().state = CtlState::SIGNAL_TEST;
    return true;
}
