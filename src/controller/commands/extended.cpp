// The lookup of extended commands, and the general ones: identification, the DTE interface and the service class.
#include "controller/call/call.h"
#include "controller/call/ring.h"
#include "controller/commands/handlers.h"
#include "controller/controller.h"
#include "controller/dte/port.h"
#include "controller/fax/class1.h"
#include "controller/settings/country.h"
#include "controller/settings/identity.h"
#include "controller/v80/v80.h"
#include "controller/v8bis/a8.h"
#include "controller/voice/voice.h"

using namespace setting;

namespace {

template <IdentityText Which>
bool AtIdentityText(CommandLine& line)
{
    if (Which <= IdentityText::REVISION)
        line.Accept("?");
    return AtReply("\r\n%s\r\n", CtlIdentity().general[Raw(Which)]);
}

bool AtCapabilities(CommandLine&)
{
    return AtReply("\r\n+GCAP:+FCLASS,+MS,+ES,+DS\r\n");
}

bool ListCountries()
{
    constexpr int32_t LAST_ASSIGNED_CODE = 196;
    const CountryState& country = CtlCountry();
    if (!country.list || !COUNTRY_SELECTABLE.IsOn())
        return AtReply("\r\n+GCI:(%2h)\r\n", country.code);

    CtlPrintf("\r\n+GCI:(");
    const char* format = "%2h";
    for (int32_t code = 0; code <= LAST_ASSIGNED_CODE; ++code) {
        if (CtlFindCountry(country.list, code)) {
            CtlPrintf(format, code);
            format = ",%2h";
        }
    }
    return AtReply(")\r\n");
}

bool AtCountry(CommandLine& line)
{
    if (line.Accept("?"))
        return AtReply("\r\n+GCI:%2h\r\n", CtlCountry().code);
    if (line.Accept("=?"))
        return ListCountries();
    if (!line.Accept("="))
        return false;
    const uint32_t code = AtParseNumber(line, HEXADECIMAL);
    return code <= UINT8_MAX && CtlSelectCountry(code);
}

bool AtDteRate(CommandLine& line)
{
    constexpr RateMask DTE_RATES =
        RateBit(300) | RateRange(1200, 4800) | RateBit(9600) | RateBit(19200) | RateRange(38400, 921600);
    DteState& dte = CtlDte();
    if (line.Accept("?"))
        return AtReply("\r\n+IPR:%L\r\n", dte.dteRateAuto ? 0 : CtlRateBitToBps(dte.rate));
    if (line.Accept("=?"))
        return AtReply("\r\n+IPR:(0,300,1200,2400,4800,9600,19200,38400,57600,115200,230400,460800,921600)\r\n");
    if (!line.Accept("="))
        return false;

    const uint32_t bps = AtParseNumber(line);
    if (bps == 0) {
        dte.dteRateAuto = true;
        dte.framingFormat = 0;
        return true;
    }
    if (!(RateBit(bps) & DTE_RATES))
        return false;
    dte.dteRateAuto = false;
    return Dispatch(Message::SET_DTE_FORMAT, RateBit(bps), CHARACTER_FORMAT.Get());
}

/// The formats of +ICF: data bits, parity and stop bits.
enum Framing : uint32_t { AUTO_DETECT, FRAMING_8N2, FRAMING_8P1, FRAMING_8N1, FRAMING_7N2, FRAMING_7P1 };
constexpr Parity PARITY_BY_CODE[] = {Parity::ODD, Parity::EVEN, Parity::MARK, Parity::SPACE};
constexpr uint32_t SPACE_PARITY_CODE = 3;

bool AtCharacterFraming(CommandLine& line)
{
    DteState& dte = CtlDte();
    if (line.Accept("?")) {
        const auto code = std::ranges::find(PARITY_BY_CODE, dte.responseParity) - PARITY_BY_CODE;
        return AtReply("\r\n+ICF:%1l,%1l\r\n", dte.framingFormat, std::min<uint32_t>(code, SPACE_PARITY_CODE));
    }
    if (line.Accept("=?"))
        return AtReply("\r\n+ICF:(0,1,3-5),(0-3)\r\n");
    if (!line.Accept("="))
        return false;

    const auto [format, parity] = AtParseValues(line, AUTO_DETECT, OMITTED);
    if (format == FRAMING_8P1 || format > FRAMING_7P1 || (parity != OMITTED && format != FRAMING_7P1))
        return false;
    if (format == FRAMING_8N2 || format == FRAMING_8N1)
        dte.responseParity = Parity::NONE;
    else if (format == FRAMING_7N2)
        dte.responseParity = Parity::MARK;
    else if (format == FRAMING_7P1 && (parity == OMITTED || parity <= SPACE_PARITY_CODE))
        dte.responseParity = PARITY_BY_CODE[std::min(parity, SPACE_PARITY_CODE)];
    dte.framingFormat = static_cast<uint8_t>(format);
    return true;
}

struct FlowCode {
    uint32_t code;
    FlowSetting flow;
};
constexpr FlowCode FLOW_CODES[] = {
    {0, FlowSetting::NONE}, {1, FlowSetting::XON_XOFF}, {2, FlowSetting::RTS_CTS}, {128, FlowSetting::BOTH}};

bool AtDteFlowControl(CommandLine& line)
{
    if (line.Accept("?")) {
        const FlowCode* row = std::ranges::find(FLOW_CODES, FLOW_CONTROL.Get<FlowSetting>(), &FlowCode::flow);
        const uint32_t code = row == std::end(FLOW_CODES) ? 0 : row->code;
        return AtReply("\r\n+IFC:%L,%L\r\n", code, code);
    }
    if (line.Accept("=?"))
        return AtReply("\r\n+IFC:(0-2),(0-2)\r\n");
    if (!line.Accept("="))
        return false;

    const auto [byDte, byModem] = AtParseValues(line, 0, OMITTED);
    const FlowCode* row = std::ranges::find(FLOW_CODES, byDte, &FlowCode::code);
    if (row == std::end(FLOW_CODES) || (byModem != OMITTED && byModem != byDte))
        return false;
    FLOW_CONTROL.Set(row->flow);
    return true;
}

bool AtCallWaitingTone(CommandLine& line)
{
    if (line.Accept("?"))
        return AtReply("\r\n%1d\r\n", CALL_WAITING.Get());
    return line.Accept("=") && AtSetField(line, CALL_WAITING);
}

bool ClassAllowed(uint32_t number)
{
    return number == Raw(ServiceClass::DATA) || (number == Raw(ServiceClass::FAX) && FAX_ALLOWED.IsOn()) ||
           (number == Raw(ServiceClass::VOICE) && VOICE_ALLOWED.IsOn());
}

bool AtServiceClass(CommandLine& line)
{
    CallState& call = CtlCall();
    if (line.Accept("?"))
        return AtReply("\r\n%1b\r\n", call.serviceClass);
    if (line.Accept("=?"))
        return AtReply("\r\n0%s%s\r\n", FAX_ALLOWED.IsOn() ? ",1" : "", VOICE_ALLOWED.IsOn() ? ",8" : "");

    const bool betweenCalls = call.state == CtlState::IDLE || call.state == CtlState::DISCONNECTING_LINK ||
                              call.state == CtlState::GOING_ON_HOOK || call.state == CtlState::VOICE_COMMAND;
    if (!line.Accept("=") || !betweenCalls)
        return false;
    const uint32_t number = AtParseNumber(line);
    // No class with a revision, such as 2.0, is offered.
    if (line.Accept("."))
        return false;
    if (number == Raw(call.serviceClass))
        return true;
    if (!ClassAllowed(number))
        return false;

    if (call.serviceClass == ServiceClass::VOICE)
        VoiceCloseSession();
    call.serviceClass = static_cast<ServiceClass>(number);
    return true;
}

void SkipBlanks(CommandLine& line)
{
    while (line.Accept(" ")) {
    }
}

bool AtLogging(CommandLine& line)
{
    const uint32_t megabytes = AtParseNumberAuto(line);
    const char* fileName = nullptr;
    if (megabytes != 0) {
        SkipBlanks(line);
        if (!line.Accept(","))
            return false;
        SkipBlanks(line);
        fileName = line.Peek() > ' ' ? line.Rest() : nullptr;
    }
    line.SkipToEnd();
    CtlReport(Status::LOGGING_STARTED, megabytes, fileName);
    return true;
}

constexpr Command GENERAL_COMMANDS[] = {
    {"GMI", AtIdentityText<IdentityText::MANUFACTURER>},
    {"GMM", AtIdentityText<IdentityText::MODEL>},
    {"GMR", AtIdentityText<IdentityText::REVISION>},
    {"GSN", AtIdentityText<IdentityText::SERIAL_NUMBER>},
    {"GOI", AtIdentityText<IdentityText::OBJECT_ID>},
    {"FMI", AtIdentityText<IdentityText::MANUFACTURER>},
    {"FMFR", AtIdentityText<IdentityText::MANUFACTURER>},
    {"FMM", AtIdentityText<IdentityText::MODEL>},
    {"FMDL", AtIdentityText<IdentityText::MODEL>},
    {"FMR", AtIdentityText<IdentityText::REVISION>},
    {"FREV", AtIdentityText<IdentityText::REVISION>},
    {"GCAP", AtCapabilities},
    {"GCI", AtCountry},
    {"IPR", AtDteRate},
    {"ICF", AtCharacterFraming},
    {"IFC", AtDteFlowControl},
    {"ILRR", [](CommandLine& line) { return AtFlagCommand(line, "ILRR", DTE_RATE_REPORT); }},
    {"ILSD", [](CommandLine& line) { return AtFlagCommand(line, "ILSD", LONG_SPACE_DISCONNECT); }},
    {"IDSR", [](CommandLine& line) { return AtFlagCommand(line, "IDSR", DSR_FOLLOWS_CALL); }},
    {"ASTO", AtStoredNumbers},
    {"FCLASS", AtServiceClass},
    {"CWT", AtCallWaitingTone},
    {"VCID", AtCallerId},
    {"TLOG=", AtLogging},
};

std::span<const Command> GeneralCommands()
{
    return GENERAL_COMMANDS;
}

/// The first name that the line begins with wins, so a name must come before any that is a prefix of it: +ESA of V.80
/// before +ES.
constexpr std::span<const Command> (*COMMAND_GROUPS[])() = {
    GeneralCommands, V80Commands, AtModulationCommands, AtErrorControlCommands, AtCompressionCommands,
    AtV92Commands,   A8Commands,  Fax1Commands,         VoiceCommands,
};

} // namespace

bool AtExtendedCommand(CommandLine& line)
{
    for (const auto group : COMMAND_GROUPS) {
        if (const CommandHandler handler = AtFindCommand(line, group())) {
            if (!handler(line))
                return false;
            while (line.Accept(";") || line.Accept(" ")) {
            }
            return true;
        }
    }
    return false;
}

bool AtCallerId(CommandLine& line)
{
    if (line.Accept("?"))
        return AtReply("\r\n%1d\r\n", CALLER_ID.Get());
    if (line.Accept("=?"))
        return AtReply("\r\n+VCID:(0-2)\r\n");
    if (!line.Accept("=") || !AtSetField(line, CALLER_ID, 2))
        return false;
    if (CtlGetSReg(Reg::RING_COUNT) != 0)
        RingReportCallerId();
    return true;
}
