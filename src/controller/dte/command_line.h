// Collecting a command line from the DTE and running its commands one by one.
#pragma once

#include "base/registers.h"
#include "controller/commands/parser.h"

constexpr int MAX_COMMAND_LINE = 128;
constexpr char CANCEL_CHAR = 24;

/// The levels above 0 that %^ sets. Both unlock the extended registers and the service commands.
constexpr uint8_t DEBUG_BASIC = 1;
constexpr uint8_t DEBUG_FULL = 2;

constexpr Reg NO_REGISTER{-1};
constexpr int WHOLE_REGISTER = -2;
constexpr int INVALID_BIT = -1;

struct CommandState {
    bool commandModeActive;
    bool stopAfterCommand; ///< the command will give its own result: the line ends there, without OK

    std::array<char, MAX_COMMAND_LINE + 1> lineBuffer; ///< what follows AT, in upper case and terminated
    uint8_t lineLength;                                ///< while the line runs, the position in it
    bool atSeenA;
    uint8_t atCharA; ///< with its parity bit
    bool inLine;
    bool lineReady;
    uint8_t repeatCount; ///< tries left to a line started with A>
    uint32_t drainWait;  ///< ticks for which the next command still waits for the DTE to read

    Reg selectedRegister;
    int selectedBit;
    uint8_t debugLevel;
};

CommandState& CtlCommands();

void CtlInitCommands();

/// Collects and runs command lines; called on each tick in command mode.
void CtlCommandTick();

/// Runs the commands from the line's position on. False means that it must be called again to go on.
bool CtlExecuteCommandLine(CommandLine& line);

void CtlEnterCommandMode();
/// For a command whose result comes later. The rest of its line is dropped.
void CtlLeaveCommandMode();
/// For a command after which the line goes on, and ends with OK, once command mode returns.
void CtlSuspendCommandLine();
/// Drops the rest of a line because a result has already ended it.
void CtlAbandonCommandLine();
/// Starts the line in the buffer from its beginning.
void CtlRunLineAgain();
