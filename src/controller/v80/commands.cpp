// The AT commands of V.80: +IBC, +IBM, +ITF and +ESA.
#include "controller/dte/port.h"
#include "controller/v80/state.h"

namespace {

/// One value of a command whose values are all fields of one word.
struct PackedValue {
    BitField field;
    uint32_t maximum;
};

constexpr auto IBC_VALUES = [] {
    std::array<PackedValue, 1 + IBC_SWITCHES> values{{{IBC_MODE, Raw(InBandMode::EIGHT_BIT)}}};
    for (int i = 1; i <= IBC_SWITCHES; ++i)
        values[i] = {{IBC_MODE.width + i - 1, 1}, 1};
    return values;
}();

constexpr std::array<PackedValue, 8> ESA_VALUES{{
    {{0, 2}, 2},    // trans_idle
    {{2, 1}, 1},    // framed_idle
    {{4, 1}, 1},    // framed_un_ov
    {{5, 1}, 1},    // hd_auto
    {{6, 2}, 2},    // crc_type
    {{8, 1}, 1},    // nrzi_en
    {{16, 8}, 255}, // syn1
    {{24, 8}, 255}, // syn2
}};

bool ShowPacked(const char* name, std::span<const PackedValue> layout, uint32_t word)
{
    CtlPrintf("\r\n%s:%L", name, layout.front().field.Of(word));
    for (const PackedValue& value : layout.subspan(1))
        CtlPrintf(",%L", value.field.Of(word));
    return AtReply("\r\n");
}

/// Omitted values keep their setting; one out of range changes nothing.
template <size_t Values>
bool ParsePacked(CommandLine& line, const std::array<PackedValue, Values>& layout, auto& word)
{
    std::array<uint32_t, Values> values;
    std::ranges::transform(layout, values.begin(), [&](const PackedValue& value) { return value.field.Of(word); });
    AtParseNumberList(line, DECIMAL, values);
    uint32_t packed = 0;
    for (size_t i = 0; i < Values; ++i) {
        if (values[i] > layout[i].maximum)
            return false;
        packed |= layout[i].field.Placed(values[i]);
    }
    word = packed;
    return true;
}

bool AtInBandControl(CommandLine& line)
{
    V80State& v80 = V80();
    if (line.Accept("?"))
        return ShowPacked("+IBC", IBC_VALUES, v80.ibcWord);
    if (line.Accept("=?"))
        return AtReply("\r\n+IBC:(0-2),(0,1),(0,1),(0,1),(0,1),(0,1),(0,1),(0,1),(0,1),(0,1),(0,1),(0,1),(0,1)\r\n");
    if (!line.Accept("=") || !ParsePacked(line, IBC_VALUES, v80.ibcWord))
        return false;
    if (v80.Mode() == InBandMode::OFF) {
        v80.commandScanner = v80.dataScanner = {};
        v80.inbandRing.Clear();
    } else {
        v80.indicationsOff = false;
    }
    return true;
}

bool AtInBandMarkIdle(CommandLine& line)
{
    constexpr uint32_t LAST_MODE = 7;
    V80State& v80 = V80();
    if (line.Accept("?"))
        return AtReply("\r\n+IBM:%L,%L,%L\r\n", v80.ibmMode, v80.ibmTimer1, v80.ibmTimer2);
    if (line.Accept("=?"))
        return AtReply("\r\n+IBM:(0-7),(0-65535),(0-65535)\r\n");
    if (!line.Accept("="))
        return false;
    const auto [mode, timer1, timer2] = AtParseValues(line, v80.ibmMode, v80.ibmTimer1, v80.ibmTimer2);
    if (mode > LAST_MODE || timer1 > UINT16_MAX || timer2 > UINT16_MAX)
        return false;
    v80.ibmMode = static_cast<uint8_t>(mode);
    v80.ibmTimer1 = static_cast<uint16_t>(timer1);
    v80.ibmTimer2 = static_cast<uint16_t>(timer2);
    return true;
}

bool AtTransmitFlowThresholds(CommandLine& line)
{
    DteState& dte = CtlDte();
    if (line.Accept("?"))
        return AtReply("\r\n+ITF:%L,%L,%L\r\n", dte.flowRaiseLevel, dte.flowReleaseLevel, V80().itfPeriod);
    if (line.Accept("=?"))
        return AtReply("\r\n+ITF:(0-%L),(0-%L),(0-65535)\r\n", DTE_RING_BYTES, DTE_RING_BYTES);
    if (!line.Accept("="))
        return false;
    const auto [raise, release, period] =
        AtParseValues(line, dte.flowRaiseLevel, dte.flowReleaseLevel, V80().itfPeriod);
    if (raise > DTE_RING_BYTES || release >= raise)
        return false;
    dte.flowRaiseLevel = static_cast<uint16_t>(raise);
    dte.flowReleaseLevel = static_cast<uint16_t>(release);
    V80().itfPeriod = static_cast<uint16_t>(period);
    return true;
}

bool AtSyncAccessOptions(CommandLine& line)
{
    if (line.Accept("?"))
        return ShowPacked("+ESA", ESA_VALUES, V80().esaWord);
    if (line.Accept("=?"))
        return AtReply("\r\n+ESA:(0-2),(0,1),(0,1),(0,1),(0-2),(0,1),(0-255),(0-255)\r\n");
    return line.Accept("=") && ParsePacked(line, ESA_VALUES, V80().esaWord);
}

constexpr Command COMMANDS[] = {
    {"IBC", AtInBandControl},
    {"IBM", AtInBandMarkIdle},
    {"ITF", AtTransmitFlowThresholds},
    {"ESA", AtSyncAccessOptions},
};

} // namespace

std::span<const Command> V80Commands()
{
    return COMMANDS;
}

void V80Reset()
{
    constexpr uint32_t BOTH_SYNC_OCTETS_MARKS = 0xFFFF0000;
    V80State& v80 = V80();
    v80 = {.esaWord = BOTH_SYNC_OCTETS_MARKS,
           .ibmTimer1 = 100,
           .ibmTimer2 = 1000,
           .replyCapture = v80.replyCapture,
           .circuitsOn = v80.circuitsOn};
}
