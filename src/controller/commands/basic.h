// The basic commands: one letter, or a prefix character and a letter.
#pragma once

#include "controller/commands/parser.h"

/// Consumes the next command's name and answers its handler; null if there is no such command.
CommandHandler AtFindBasicCommand(CommandLine& line);
