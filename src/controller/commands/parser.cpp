// Keywords and numbers of a command line.
#include "controller/commands/parser.h"

namespace {

constexpr char DIAL_CHARACTERS[] = "0123456789ABCD*#PT!W@&$,<^";

} // namespace

int AtDigitValue(char character, int base)
{
    if (character >= '0' && character <= '9')
        return character - '0';
    return base == HEXADECIMAL && character >= 'A' && character <= 'F' ? character - 'A' + 10 : -1;
}

int AtMatchKeyword(const char* text, const char* keyword)
{
    int length = 0;
    for (; keyword[length]; ++length) {
        if (text[length] != keyword[length])
            return 0;
    }
    return length;
}

CommandHandler AtFindCommand(CommandLine& line, std::span<const Command> commands)
{
    for (const Command& command : commands) {
        if (line.Accept(command.name))
            return command.handler;
    }
    return nullptr;
}

uint32_t AtParseNumber(CommandLine& line, int base)
{
    uint64_t value = 0;
    while (AtDigitValue(line.Peek(), base) >= 0)
        value = std::min<uint64_t>(value * base + AtDigitValue(line.Take(), base), UINT32_MAX);
    return static_cast<uint32_t>(value);
}

uint32_t AtParseNumberAuto(CommandLine& line)
{
    return AtParseNumber(line, line.Accept("0X") ? HEXADECIMAL : DECIMAL);
}

void AtParseNumberList(CommandLine& line, int base, std::span<uint32_t> values)
{
    for (uint32_t& value : values) {
        if (AtDigitValue(line.Peek(), base) >= 0)
            value = AtParseNumber(line, base);
        if (!line.Accept(","))
            return;
    }
}

bool AtIsDialCharacter(char character)
{
    return character != '\0' && std::ranges::find(DIAL_CHARACTERS, character) != std::end(DIAL_CHARACTERS);
}

bool AtSetField(CommandLine& line, const Setting& field, uint32_t maximum)
{
    const uint32_t value = AtParseNumber(line);
    if (value > maximum)
        return false;
    field.Set(value);
    return true;
}

bool AtFlagCommand(CommandLine& line, const char* name, const Setting& flag)
{
    if (line.Accept("?"))
        return AtReply("\r\n+%s:%L\r\n", name, flag.Get());
    if (line.Accept("=?"))
        return AtReply("\r\n+%s:(0,1)\r\n", name);
    return line.Accept("=") && AtSetField(line, flag);
}
