// What every command handler works with: the line, the number parsers and the forms of an extended command.
#pragma once

#include "controller/dte/response.h"
#include "controller/settings/fields.h"

#include <algorithm>
#include <array>

constexpr char UpperCase(char character)
{
    return character >= 'a' && character <= 'z' ? static_cast<char>(character - 'a' + 'A') : character;
}

/// No text of the controller is longer than this, and a longer one counts as cut.
constexpr int MAX_TEXT_LENGTH = 255;

constexpr int TextLength(const char* text)
{
    int length = 0;
    while (length < MAX_TEXT_LENGTH && text[length])
        ++length;
    return length;
}

/// The length of the keyword if the text starts with it, else 0.
int AtMatchKeyword(const char* text, const char* keyword);

/// A terminated, upper-case line and a position in it that never passes the terminator.
struct CommandLine {
    const char* text;
    uint8_t& position;

    const char* Rest() const { return text + position; }
    char Peek() const { return *Rest(); }
    bool AtEnd() const { return Peek() == '\0'; }
    char Take() { return AtEnd() ? '\0' : text[position++]; }
    void SkipToEnd() { position += TextLength(Rest()); }

    /// Consumes the keyword if it comes next.
    bool Accept(const char* keyword)
    {
        const int length = AtMatchKeyword(Rest(), keyword);
        position += length;
        return length != 0;
    }
};

/// Starts just past the command's name and consumes its arguments. False answers ERROR and ends the line.
using CommandHandler = bool (*)(CommandLine&);

struct Command {
    const char* name;
    CommandHandler handler;
};

/// Consumes the first name of the table that comes next in the line and answers its handler; null if none does.
CommandHandler AtFindCommand(CommandLine& line, std::span<const Command> commands);

constexpr int DECIMAL = 10;
constexpr int HEXADECIMAL = 16;

/// -1 if the character is no digit of the base.
int AtDigitValue(char character, int base);
/// No digits read as 0, and too many as UINT32_MAX.
uint32_t AtParseNumber(CommandLine& line, int base = DECIMAL);
/// Hexadecimal after 0X, else decimal.
uint32_t AtParseNumberAuto(CommandLine& line);
/// Numbers separated by commas. An omitted one leaves its value as it was.
void AtParseNumberList(CommandLine& line, int base, std::span<uint32_t> values);

/// A decimal list with its defaults: auto [a, b] = AtParseValues(line, 1, 20).
template <typename... Defaults>
auto AtParseValues(CommandLine& line, Defaults... defaults)
{
    std::array<uint32_t, sizeof...(defaults)> values{static_cast<uint32_t>(defaults)...};
    AtParseNumberList(line, DECIMAL, values);
    return values;
}

/// A default for AtParseValues that shows a value to have been omitted.
constexpr uint32_t OMITTED = UINT32_MAX - 1;

bool AtIsDialCharacter(char character);

/// Prints a response for a handler that is then done.
template <typename... Values>
bool AtReply(const char* format, Values... values)
{
    CtlPrintf(format, values...);
    return true;
}

/// Reads a decimal number into a field, refusing one above the maximum.
bool AtSetField(CommandLine& line, const Setting& field, uint32_t maximum = 1);
/// All three forms of an extended command that is one flag.
bool AtFlagCommand(CommandLine& line, const char* name, const Setting& flag);

inline bool AtRefuse(CommandLine&)
{
    return false;
}
