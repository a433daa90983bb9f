// The command-line options of the line's impairments and of the network models, for every command that makes a line.
#pragma once

#include "sim/app/options.h"

#include <CLI/CLI.hpp>

namespace sim {

void AddImpairmentOptions(CLI::App& command, LineSettings& line);

/// `--network NAME` chooses a model, and `--network list` shows them.
void AddNetworkOption(CLI::App& command, RigOptions& rig);
/// Once the command line is parsed, makes the line of the model chosen, for the server's loop or for two analogue
/// subscribers, and then applies the other options of the line that were given.
void ApplyNetwork(CLI::App& command, RigOptions& rig);

} // namespace sim
