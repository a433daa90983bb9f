// Commands for service staff: the debug level, and the access to the codec that it unlocks.
#include "controller/commands/handlers.h"
#include "controller/controller.h"
#include "controller/dte/command_line.h"
#include "controller/settings/check_word.h"

namespace {

constexpr int ACCESS_CODE_LENGTH = 13;
/// The check word of the access code, a setting of the build.
constexpr uint16_t ACCESS_CODE_CHECK = QUARN_ACCESS_CODE_CHECK;

} // namespace

bool AtDebugLevel(CommandLine& line)
{
    uint8_t& level = CtlCommands().debugLevel;
    const uint8_t codeStart = line.position;
    const uint32_t requested = AtParseNumber(line);
    if ((requested == DEBUG_BASIC && level != 0) || (requested == 0 && line.AtEnd())) {
        level = static_cast<uint8_t>(requested);
        return true;
    }

    line.position = codeStart;
    if (TextLength(line.Rest()) < ACCESS_CODE_LENGTH || CheckWord(line.Rest(), ACCESS_CODE_LENGTH) != ACCESS_CODE_CHECK)
        return false;
    line.position += ACCESS_CODE_LENGTH;
    level = DEBUG_FULL;
    return true;
}

bool AtDumpRegisters(CommandLine& line)
{
    constexpr uint32_t RESERVED_REQUEST = 2;
    const uint32_t request = AtParseNumberAuto(line);
    if (CtlCommands().debugLevel == 0 || request == RESERVED_REQUEST)
        return false;
    CtlReport(Status::DEBUG_REQUEST, request);
    return true;
}

bool AtCodecRegister(CommandLine& line)
{
    if (CtlCommands().debugLevel == 0)
        return false;
    if (line.Accept("L")) {
        CtlReport(Status::LINE_REQUEST, LineRequest::LIST_REGISTERS);
        return true;
    }
    const uint32_t number = AtParseNumber(line, HEXADECIMAL);
    if (line.Accept(","))
        CtlReport(Status::LINE_REQUEST, LineRequest::WRITE_REGISTER, number, AtParseNumber(line, HEXADECIMAL));
    else
        CtlReport(Status::LINE_REQUEST, LineRequest::READ_REGISTER, number);
    return true;
}
