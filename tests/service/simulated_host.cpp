#include "tests/service/simulated_host.h"

#include <algorithm>

namespace {

using namespace std::chrono_literals;

sim::Scheduler& Scheduler()
{
    return sim::TheMachine().scheduler;
}

class Wave : public SvcWave {
public:
    Wave(SimulatedHost& owner, SvcWaveDirection way, int rate) : host(owner), direction(way), hertz(rate)
    {
        ++host.openWaves;
    }
    ~Wave() override { --host.openWaves; }

    bool Queue(int slot, Samples buffer) override
    {
        if (direction == SvcWaveDirection::PLAY)
            host.played[hertz].insert(host.played[hertz].end(), buffer.begin(), buffer.end());
        else
            std::ranges::generate(buffer, [this] { return host.microphone(position++); });
        busyUntil = std::max(busyUntil, Scheduler().Now()) + sim::Duration(1s) * Count(buffer) / hertz;
        ends[slot] = host.outputStuck ? sim::Duration::max() : busyUntil;
        return true;
    }

    bool Done(int slot) override { return Scheduler().Now() >= ends[slot]; }
    bool Start() override { return true; }

    bool Reset() override
    {
        ++host.waveResets;
        ends = {};
        busyUntil = {};
        return true;
    }

private:
    SimulatedHost& host;
    SvcWaveDirection direction;
    int hertz;
    size_t position = 0;
    sim::Duration busyUntil{};
    std::array<sim::Duration, SVC_WAVE_SLOTS> ends{};
};

struct PowerProfile : SvcPowerProfile {
    explicit PowerProfile(SimulatedHost& owner) : host(owner) {}

    bool HasGuids() override { return host.schemesHaveGuids; }
    std::optional<SvcGuid> ActiveGuid() override { return host.schemeGuid; }
    void Activate(const SvcGuid& scheme) override { host.schemeGuid = scheme; }
    std::optional<uint32_t> ActiveIndex() override { return host.schemeIndex; }
    void Activate(uint32_t index) override { host.schemeIndex = index; }

    SimulatedHost& host;
};

struct Event : SvcEvent {
    Event(SimulatedHost& owner, bool manual) : host(owner), resetsItself(!manual) {}

    void Set() override { KeSetEvent(&EventOf(Handle()), 0, false); }
    void Reset() override { KeClearEvent(&EventOf(Handle())); }
    void* Handle() override { return event.Handle(); }

    SvcWait Wait(uint32_t ms) override
    {
        DISPATCHER_HEADER& header = EventOf(Handle()).Header;
        if (!header.signalled &&
            (ms == 0 || !Scheduler().Wait(header, Scheduler().Now() + ms * 1ms + std::exchange(host.oversleep, {}))))
            return SvcWait::TIMED_OUT;
        if (resetsItself)
            Reset();
        return SvcWait::SIGNALLED;
    }

    SimulatedHost& host;
    bool resetsItself;
    sim::UserEvent event;
};

struct Thread : SvcThread {
    bool Join(uint32_t ms) override
    {
        return Scheduler().RunUntil([this] { return *ended; }, ms * 1ms);
    }

    std::shared_ptr<bool> ended = std::make_shared<bool>();
};

} // namespace

KEVENT& EventOf(void* handle)
{
    void* object = nullptr;
    sim::TheMachine().objects.Resolve(handle, nullptr, 0, UserMode, &object);
    return *static_cast<KEVENT*>(object);
}

void SimulatedHost::StartService()
{
    worker = std::make_unique<SvcWorker>(*this);
    service = StartThread([this] { worker->NorvaMsgMain(); });
}

bool SimulatedHost::StopService(sim::Duration limit)
{
    worker->Stop();
    if (!service->Join(uint32_t(limit / 1ms)))
        return false;
    worker.reset();
    return true;
}

std::unique_ptr<SvcWave> SimulatedHost::OpenWave(SvcWaveDirection direction, int hertz)
{
    return direction == SvcWaveDirection::PLAY || hasMicrophone ? std::make_unique<Wave>(*this, direction, hertz)
                                                                : nullptr;
}

std::unique_ptr<SvcPowerProfile> SimulatedHost::OpenPowerProfile()
{
    return std::make_unique<PowerProfile>(*this);
}

std::optional<uint32_t> SimulatedHost::ReadSetting(const char*, const char* name)
{
    return settings.contains(name) ? std::optional{settings[name]} : std::nullopt;
}

std::unique_ptr<SvcEvent> SimulatedHost::NewEvent(const char* name)
{
    return std::make_unique<Event>(*this, name != nullptr);
}

bool SimulatedHost::WaitForEither(SvcEvent& a, SvcEvent& b)
{
    return Scheduler().RunUntil([&] { return a.Wait(0) == SvcWait::SIGNALLED || b.Wait(0) == SvcWait::SIGNALLED; }, 1h);
}

std::unique_ptr<SvcThread> SimulatedHost::StartThread(std::function<void()> main)
{
    auto thread = std::make_unique<Thread>();
    ++threads;
    Scheduler().Spawn([this, main = std::move(main), ended = thread->ended] {
        main();
        --threads;
        *ended = true;
    });
    return thread;
}

void SimulatedHost::Pause(uint32_t ms)
{
    Scheduler().Sleep(ms * 1ms);
}
