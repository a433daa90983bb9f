// Watching how much of the line's rate the DTE uses.
#include "controller/call/online.h"

namespace {

constexpr int PERIOD_TICKS = 52;
constexpr int BUSY_BYTES = 300;
constexpr int QUIET_PERIODS_BEFORE_IDLE = 9;

void ClosePeriod(TrafficMonitor& monitor)
{
    const int traffic = std::min(monitor.bytesQueued, monitor.bytesRead);
    monitor.ticks = monitor.bytesQueued = monitor.bytesRead = 0;
    monitor.quietPeriods = monitor.pumpIdling || traffic >= BUSY_BYTES ? 0 : monitor.quietPeriods + 1;

    if (monitor.pumpIdling && traffic > BUSY_BYTES) {
        Dispatch(Message::DTE_BUSY);
    } else if (monitor.quietPeriods == QUIET_PERIODS_BEFORE_IDLE) {
        monitor.quietPeriods = 0;
        Dispatch(Message::DTE_IDLE);
    }
}

} // namespace

void CtlEnableTrafficMonitor(bool enable)
{
    TrafficMonitor& monitor = CtlTrafficMonitor();
    monitor.enabled = enable;
    if (!enable && monitor.pumpIdling && CtlCall().state == CtlState::ONLINE)
        Dispatch(Message::DTE_BUSY);
}

void CtlRestartTrafficMonitor(bool pumpIdling)
{
    TrafficMonitor& monitor = CtlTrafficMonitor();
    monitor = {.enabled = monitor.enabled, .pumpIdling = pumpIdling};
}

void CtlTrafficMonitorTick()
{
    TrafficMonitor& monitor = CtlTrafficMonitor();
    if (!monitor.enabled || !CtlConnection().IsUp())
        CtlRestartTrafficMonitor(monitor.pumpIdling);
    else if (++monitor.ticks == PERIOD_TICKS)
        ClosePeriod(monitor);
}
