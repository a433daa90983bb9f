// What the command line of quarn-sim asks for.
#pragma once

#include "sim/line/networks.h"
#include "sim/line/trunk.h"
#include "sim/pc/pc.h"

#include <string>

namespace sim {

enum ExitCode { SUCCEEDED = 0, CALL_FAILED = 1, BAD_USAGE = 2 };

struct RigOptions {
    LineSettings line;
    /// With it, the number dialled is a provider's modem on a digital trunk and not the PC's second modem.
    std::optional<TrunkSettings> server;
    /// The model that the line comes from, unless each setting is given.
    const NetworkModel* network = nullptr;
    /// Of the first modem: most back-ends serve only one controller in a PC.
    std::string hardware = DEFAULT_HARDWARE;
    int processors = 1;
    /// Up to this much more at every step of the simulated kernel, which shuffles what runs when.
    Duration jitter{};
    std::string wavFile;
    bool showStatus = false;
};

struct CallOptions {
    std::string callerSettings;
    std::string answererSettings;
    std::string sendFile;
    /// Without it, what the connection carries in a few seconds.
    std::optional<size_t> bytes;
    /// One after another to the same number, as a user who redials would make them.
    int calls = 1;
};

struct PortsOptions {
    std::string directory = ".";
};

} // namespace sim
