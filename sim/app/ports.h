// quarn-sim ports: the two modems in real time, for any terminal or fax program to use.
#pragma once

#include "sim/app/options.h"

namespace sim {

/// Runs until it is interrupted. Throws std::invalid_argument if the links cannot be made.
ExitCode RunPorts(const RigOptions& rigOptions, const PortsOptions& options);

} // namespace sim
