// The line collector, with its echo and editing, and the executor.
#include "controller/dte/command_line.h"

#include "controller/commands/basic.h"
#include "controller/controller.h"
#include "controller/dte/port.h"
#include "controller/dte/response.h"
#include "controller/dte/results.h"
#include "controller/settings/fields.h"
#include "controller/v80/v80.h"

namespace {

constexpr uint32_t DRAIN_WAIT_TICKS = 20;
constexpr uint8_t REPEAT_TRIES = 10;
/// Put at the start of an overlong line, where no command matches it.
constexpr char SPOILT_LINE = '\xFF';

/// A and T have different numbers of ones, so their parity bits tell all four parities apart.
Parity GuessParity(uint8_t charA, uint8_t charT)
{
    const bool onA = charA & PARITY_BIT;
    const bool onT = charT & PARITY_BIT;
    if (onA == onT)
        return onA ? Parity::MARK : Parity::SPACE;
    return onT == (WithoutParity(charA) == 'A') ? Parity::EVEN : Parity::ODD;
}

void BeginLine(CommandState& commands, uint8_t charT)
{
    if (DteState& dte = CtlDte(); dte.framingFormat == 0)
        dte.responseParity = GuessParity(commands.atCharA, charT);
    commands.inLine = true;
    commands.lineLength = 0;
    commands.lineBuffer[0] = '\0';
    commands.selectedBit = WHOLE_REGISTER;
    commands.repeatCount = 0;
}

void AwaitPrefix(CommandState& commands, uint8_t byte)
{
    const char character = WithoutParity(byte);
    const bool afterA = commands.atSeenA;
    commands.atSeenA = UpperCase(character) == 'A';
    if (commands.atSeenA) {
        commands.atCharA = byte;
    } else if (afterA && character == (WithoutParity(commands.atCharA) == 'a' ? 't' : 'T')) {
        BeginLine(commands, byte);
    } else if (afterA && (character == '/' || (character == '>' && !setting::REPEAT_BARRED.IsOn()))) {
        commands.repeatCount = character == '>' ? REPEAT_TRIES : 0;
        CtlRunLineAgain();
    }
}

void EndLine(CommandState& commands)
{
    commands.inLine = false;
    CtlRunLineAgain();

    // Further line ends would otherwise count as the key that aborts a call.
    DteState& dte = CtlDte();
    const auto isLineEnd = [&](char character) { return character == dte.crChar || character == dte.lfChar; };
    while (!dte.dteInput.Empty() && isLineEnd(WithoutParity(dte.dteInput.Peek())))
        dte.dteInput.Pop();
}

void EditLine(CommandState& commands, char character)
{
    const DteState& dte = CtlDte();
    auto& line = commands.lineBuffer;
    if (character == CANCEL_CHAR) {
        CtlSendResultCode(ResultCode::OK);
        commands.inLine = false;
    } else if (character == dte.crChar) {
        EndLine(commands);
    } else if (character == dte.backspaceChar) {
        if (commands.lineLength == 0)
            return;
        if (setting::ECHO_COMMANDS.IsOn())
            CtlPrintf("%c %c", dte.backspaceChar, dte.backspaceChar);
        line[--commands.lineLength] = '\0';
    } else if (commands.lineLength < MAX_COMMAND_LINE) {
        line[commands.lineLength++] = UpperCase(character);
        line[commands.lineLength] = '\0';
    } else {
        line[0] = SPOILT_LINE;
    }
}

void CollectLine(CommandState& commands)
{
    DteState& dte = CtlDte();
    while (!commands.lineReady && !dte.dteInput.Empty()) {
        const uint8_t byte = dte.dteInput.Pop();
        const char character = WithoutParity(byte);
        if (setting::ECHO_COMMANDS.IsOn() && !(commands.inLine && character == dte.backspaceChar))
            CtlWriteDteRaw({&byte, 1});
        if (commands.inLine)
            EditLine(commands, character);
        else
            AwaitPrefix(commands, byte);
    }
}

/// Gives the DTE time to read one response before the next command can flush or overflow it.
bool MustWaitForDrain(CommandState& commands)
{
    if (CtlDte().dteOutput.Empty() || V80CapturesReply())
        commands.drainWait = 0;
    else
        commands.drainWait = commands.drainWait ? commands.drainWait - 1 : DRAIN_WAIT_TICKS;
    return commands.drainWait != 0;
}

bool MayExecute()
{
    return CtlCommands().commandModeActive || V80CapturesReply();
}

bool IsBlank(char character)
{
    return character != '\0' && static_cast<uint8_t>(character) <= ' ';
}

} // namespace

void CtlInitCommands()
{
    CtlCommands() = {.selectedRegister = NO_REGISTER, .selectedBit = WHOLE_REGISTER};
}

void CtlCommandTick()
{
    CommandState& commands = CtlCommands();
    CollectLine(commands);
    if (!commands.lineReady)
        return;

    CommandLine line{commands.lineBuffer.data(), commands.lineLength};
    if (CtlExecuteCommandLine(line))
        commands.lineReady = false;
    CtlRefreshDteCharacters();
}

bool CtlExecuteCommandLine(CommandLine& line)
{
    CoreTrace(Trace::COMMAND_LINE, TextLength(line.text), line.text);
    if (!MayExecute())
        return false;

    CommandState& commands = CtlCommands();
    commands.stopAfterCommand = false;
    for (;;) {
        while (IsBlank(line.Peek()))
            line.Take();
        if (line.AtEnd())
            break;
        if (MustWaitForDrain(commands))
            return false;

        const bool first = std::all_of(line.text, line.Rest(), IsBlank);
        const CommandHandler handler = AtFindBasicCommand(line);
        if (handler && first)
            CtlReport(Status::COMMAND_TEXT, line.text);
        if (!handler || !handler(line)) {
            CtlSendResultCode(ResultCode::COMMAND_ERROR);
            return true;
        }
        if (commands.stopAfterCommand)
            return true;
        if (!MayExecute())
            return false;
    }
    CtlSendResultCode(ResultCode::OK);
    return true;
}

void CtlEnterCommandMode()
{
    CtlCommands().commandModeActive = true;
    CtlCommands().drainWait = 0;
}

void CtlLeaveCommandMode()
{
    CtlSuspendCommandLine();
    CtlAbandonCommandLine();
}

void CtlSuspendCommandLine()
{
    CtlCommands().commandModeActive = false;
}

void CtlAbandonCommandLine()
{
    CommandState& commands = CtlCommands();
    commands.stopAfterCommand = true;
    commands.lineReady = false;
}

void CtlRunLineAgain()
{
    CtlCommands().lineLength = 0;
    CtlCommands().lineReady = true;
}
