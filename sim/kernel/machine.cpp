#include "sim/kernel/machine.h"

namespace sim {
namespace {

Machine* current;

} // namespace

Machine::Machine(const MachineOptions& machineOptions) : options(machineOptions), scheduler(options.timing)
{
    Verify(!std::exchange(current, this), "two machines at a time");
}

Machine::~Machine()
{
    switchedOff = true;
    current = nullptr;
}

std::vector<std::string> Machine::Outstanding() const
{
    std::vector<std::string> list(scheduler.ThreadCount(), "thread");
    list.insert(list.end(), bus.MappingCount(), "register mapping");
    for (const auto& more : {pool.Outstanding(), objects.Outstanding(), io.Outstanding()})
        list.insert(list.end(), more.begin(), more.end());
    return list;
}

Machine& TheMachine()
{
    return *current;
}

Machine& Enter(KIRQL highestLevel, const char* routine)
{
    if (current->scheduler.Irql() > highestLevel)
        BugCheck(std::string(routine) + " was called at too high an IRQL", current->scheduler.Irql());
    current->scheduler.Step();
    return *current;
}

} // namespace sim
