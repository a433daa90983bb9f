// The command-line options of the line's impairments and of the network models, for every command that makes a line.
#pragma once

#include "sim/line/settings.h"

#include <CLI/CLI.hpp>

namespace sim {

void AddImpairmentOptions(CLI::App& command, LineSettings& line);

} // namespace sim
