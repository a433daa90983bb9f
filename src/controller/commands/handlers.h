// The handlers that the command tables take from other files.
#pragma once

#include "controller/commands/parser.h"

// call_control.cpp
bool AtAnswer(CommandLine& line);
bool AtHook(CommandLine& line);
bool AtOnline(CommandLine& line);
bool AtBreak(CommandLine& line);
bool AtTestLoop(CommandLine& line);

// dial.cpp
bool AtDial(CommandLine& line);
bool AtStoreNumber(CommandLine& line);
bool AtStoredNumbers(CommandLine& line);

// register_access.cpp
bool AtSelectRegister(CommandLine& line);
bool AtSelectBit(CommandLine& line);
bool AtWriteRegister(CommandLine& line);
bool AtReadRegister(CommandLine& line);
bool AtRegisterDefaults(CommandLine& line);

// reports.cpp
bool AtIdentify(CommandLine& line);
bool AtShowProfiles(CommandLine& line);

// call_statistics.cpp
void CtlPrintStatistics();
bool AtDiagnostics(CommandLine& line);

// service.cpp
bool AtDebugLevel(CommandLine& line);
bool AtDumpRegisters(CommandLine& line);
bool AtCodecRegister(CommandLine& line);

// signal_tests.cpp
bool AtSignalTest(CommandLine& line);

// blacklist_listings.cpp
bool AtListBarred(CommandLine& line);
bool AtListBarredForNow(CommandLine& line);
bool AtListBlacklist(CommandLine& line);
bool AtListExempt(CommandLine& line);
bool AtClearBlacklist(CommandLine& line);

// extended.cpp
bool AtExtendedCommand(CommandLine& line);
bool AtCallerId(CommandLine& line);

// modulation.cpp, error_control.cpp, compression.cpp and v92.cpp
bool AtPcmRateLimit(CommandLine& line);
std::span<const Command> AtModulationCommands();
std::span<const Command> AtErrorControlCommands();
std::span<const Command> AtCompressionCommands();
std::span<const Command> AtV92Commands();
