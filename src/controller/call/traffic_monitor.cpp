// Watching how much of the line's rate the DTE uses.
#include "controller/call/online.h"

namespace {

constexpr int PERIOD_TICKS = 52;
constexpr int BUSY_BYTES = 300;
constexpr int QUIET_PERIODS_BEFORE_IDLE = 9;

/// At the rate of an idling pump even a full line may bring fewer than BUSY_BYTES.
int BytesThatEndIdling()
{
    const auto bytesPerSecond = static_cast<int>(CtlRateBitToBps(CtlConnection().rxRate) / 8);
    return std::min(BUSY_BYTES, bytesPerSecond * PERIOD_TICKS / TICKS_PER_SECOND / 2);
}

void ClosePeriod(TrafficMonitor& monitor)
{
    const int traffic = std::min(monitor.bytesQueued, monitor.bytesRead);
    monitor.ticks = monitor.bytesQueued = monitor.bytesRead = 0;
    monitor.quietPeriods = monitor.pumpIdling || traffic >= BUSY_BYTES ? 0 : monitor.quietPeriods + 1;

    if (monitor.pumpIdling && traffic > BytesThatEndIdling()) {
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
