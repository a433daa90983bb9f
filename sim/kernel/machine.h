// A PC as far as the driver can tell. The kernel's routines work on the one machine that exists at a time.
#pragma once

#include "kernel/processor.h"
#include "sim/kernel/bug_check.h"
#include "sim/kernel/bus.h"
#include "sim/kernel/io_manager.h"
#include "sim/kernel/objects.h"
#include "sim/kernel/pool.h"
#include "sim/kernel/registry.h"

namespace sim {

class DeviceNode;

struct MachineOptions {
    SchedulerOptions timing;
    MM_SYSTEMSIZE size = MmLargeSystem;
    /// Major and minor number, a byte each.
    int wdmVersion = 0x0130;
    /// What the tick count shows at the start. The default makes 32 bits of milliseconds wrap after five seconds.
    Duration uptime = std::chrono::milliseconds(int64_t{1} << 32) - 5s;
    Duration diskLatency = 2ms;
};

class Machine {
public:
    explicit Machine(const MachineOptions& machineOptions = {});
    ~Machine();

    /// Everything that is still allocated, referenced, named or running.
    std::vector<std::string> Outstanding() const;

    const MachineOptions options;
    /// Set while the machine is taken apart.
    bool switchedOff = false;
    Scheduler scheduler;
    Pool pool;
    Objects objects;
    Key registry;
    Bus bus;
    IoManager io;
    std::vector<DeviceNode*> nodes;
    /// The contents of each file that the driver has written, by its path.
    std::map<std::string, std::string> disk;

    /// By leaf; all zero for any other.
    std::map<uint32_t, CpuIdentity> cpuIdentity;
    std::function<uint32_t(uint32_t number, uint32_t eax, uintptr_t edx)> modelSpecificRegisters;
};

Machine& TheMachine();

/// The start of a kernel routine that may be called up to the given level: checks that, and takes a step.
Machine& Enter(KIRQL highestLevel, const char* routine = __builtin_FUNCTION());

} // namespace sim
