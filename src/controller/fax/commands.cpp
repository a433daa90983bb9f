// The +F commands of service class 1.
#include "controller/dte/command_line.h"
#include "controller/dte/port.h"
#include "controller/fax/session.h"
#include "controller/settings/modulations.h"

using namespace setting;

namespace {

constexpr uint32_t LONG_TRAINING = ModeOption::ECHO_PROTECTION_TONE;
constexpr uint32_t SHORT_TRAINING = ModeOption::ECHO_PROTECTION_TONE | ModeOption::V17_SHORT_TRAINING;

constexpr FaxCarrier CARRIERS[] = {
    FAX_V21,
    {24, Modulation::V27TER, 2400, LONG_TRAINING},
    {48, Modulation::V27TER, 4800, LONG_TRAINING},
    {72, Modulation::V29, 7200},
    {96, Modulation::V29, 9600},
    {73, Modulation::V17, 7200, LONG_TRAINING},
    {74, Modulation::V17, 7200, SHORT_TRAINING},
    {97, Modulation::V17, 9600, LONG_TRAINING},
    {98, Modulation::V17, 9600, SHORT_TRAINING},
    {121, Modulation::V17, 12000, LONG_TRAINING},
    {122, Modulation::V17, 12000, SHORT_TRAINING},
    {145, Modulation::V17, 14400, LONG_TRAINING},
    {146, Modulation::V17, 14400, SHORT_TRAINING},
};

bool IsUsable(const FaxCarrier& carrier)
{
    return carrier.code == FAX_V21.code ||
           ((HIGH_MODULATIONS.Placed(CtlGetSReg(Reg::MODULATIONS_HIGH)) & carrier.modulation) &&
            (CtlGetExtRegister(Reg::LINE_RATES) & RateBit(carrier.bps)));
}

/// Null unless the code is usable.
const FaxCarrier* Fax1FindModulation(uint32_t code)
{
    const FaxCarrier* carrier = std::ranges::find(CARRIERS, code, &FaxCarrier::code);
    return carrier != std::end(CARRIERS) && IsUsable(*carrier) ? carrier : nullptr;
}

/// Information text, framed by line ends on both sides as V.250 has it.
bool Fax1ListModulations()
{
    CtlPrintf("\r\n");
    for (const FaxCarrier& carrier : CARRIERS) {
        if (IsUsable(carrier))
            CtlPrintf(carrier.code == FAX_V21.code ? "%D" : ",%D", carrier.code);
    }
    return AtReply("\r\n");
}

enum class Needs { CALL, FAX_CALL };

bool Has(Needs needs)
{
    return CtlCall().state != CtlState::IDLE && (needs == Needs::CALL || CtlIsClass(ServiceClass::FAX));
}

template <void (*Start)(const FaxCarrier&), Needs What>
bool AtCarrierCommand(CommandLine& line)
{
    if (line.Accept("?"))
        return Fax1ListModulations();
    const FaxCarrier* carrier = Fax1FindModulation(AtParseNumber(line));
    if (!carrier || !Has(What))
        return false;
    CtlLeaveCommandMode();
    Start(*carrier);
    return true;
}

template <void (*Start)(uint32_t ticks)>
bool AtWaitCommand(CommandLine& line)
{
    if (line.Accept("?"))
        return AtReply("\r\n0-255\r\n");
    const uint32_t ticks = AtParseNumber(line);
    if (ticks > UINT8_MAX || !Has(Needs::FAX_CALL))
        return false;
    CtlLeaveCommandMode();
    Start(ticks);
    return true;
}

template <bool Fax1State::*Flag>
bool AtAdaptiveAnswer(CommandLine& line)
{
    if (line.Accept("?"))
        return AtReply("\r\n%1d\r\n", Fax1().*Flag);
    if (line.Accept("=?"))
        return AtReply("\r\n(0,1)\r\n");
    const bool on = line.Accept("=1");
    if (!on && !line.Accept("=0"))
        return false;
    Fax1().*Flag = on;
    return true;
}

/// The code is the rate in units of 2400 bit/s, in hexadecimal.
bool AtPortRate(CommandLine& line)
{
    constexpr uint32_t UNIT_BPS = 2400;
    constexpr uint32_t HIGHEST_BPS = 57600;
    constexpr RateMask RATES = RateRange(2400, 4800) | RateBit(9600) | RateBit(19200) | RateRange(38400, HIGHEST_BPS);
    DteState& dte = CtlDte();
    if (line.Accept("?")) {
        const uint32_t bps = CtlRateBitToBps(dte.rate);
        if (!dte.dteRateAuto && (bps < UNIT_BPS || bps > HIGHEST_BPS))
            return AtReply("\r\n255\r\n");
        return AtReply("\r\n%H\r\n", dte.dteRateAuto ? 0 : bps / UNIT_BPS);
    }
    if (line.Accept("=?"))
        return AtReply("\r\n(0,1,2,4,8,10,18)\r\n");
    if (!line.Accept("="))
        return false;

    const uint32_t code = AtParseNumber(line, HEXADECIMAL);
    const RateMask rate = code <= HIGHEST_BPS / UNIT_BPS ? RateBit(code * UNIT_BPS) & RATES : 0;
    if (code != 0 && !rate)
        return false;
    dte.dteRateAuto = code == 0;
    return dte.dteRateAuto || Dispatch(Message::SET_DTE_FORMAT, rate, CHARACTER_FORMAT.Get());
}

bool AtFlowControl(CommandLine& line)
{
    constexpr FlowSetting BY_CODE[] = {FlowSetting::NONE, FlowSetting::XON_XOFF, FlowSetting::RTS_CTS};
    if (line.Accept("?")) {
        const uint32_t flow = CtlGetDteFlowControl();
        return AtReply("\r\n%s\r\n", flow & FLOW_XON_XOFF ? "1" : flow ? "2" : "0");
    }
    if (line.Accept("=?"))
        return AtReply("\r\n(0,1,2)\r\n");
    if (!line.Accept("="))
        return false;
    const uint32_t code = AtParseNumber(line);
    if (code >= std::size(BY_CODE))
        return false;
    CtlReleaseDteFlow();
    FLOW_CONTROL.Set(BY_CODE[code]);
    return true;
}

constexpr Command COMMANDS[] = {
    {"FRS=", AtWaitCommand<Fax1AwaitSilence>},
    {"FTS=", AtWaitCommand<Fax1Pause>},
    {"FTM=", AtCarrierCommand<Fax1SendData, Needs::CALL>},
    {"FRM=", AtCarrierCommand<Fax1ReceiveData, Needs::CALL>},
    {"FTH=", AtCarrierCommand<Fax1SendFrames, Needs::FAX_CALL>},
    {"FRH=", AtCarrierCommand<Fax1ReceiveFrame, Needs::FAX_CALL>},
    {"FAE", AtAdaptiveAnswer<&Fax1State::fax1Fae>},
    {"FAA", AtAdaptiveAnswer<&Fax1State::fax1Faa>},
    {"FPR", AtPortRate},
    {"FLO", AtFlowControl},
};

} // namespace

std::span<const Command> Fax1Commands()
{
    return COMMANDS;
}
