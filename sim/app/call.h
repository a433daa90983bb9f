// quarn-sim call: one whole call, as two terminal users would make it.
#pragma once

#include "sim/app/options.h"

namespace sim {

/// Prints the dialogue and a summary. Throws std::invalid_argument for a file that cannot be used.
ExitCode RunCall(const RigOptions& rigOptions, const CallOptions& options);

} // namespace sim
