// The audio service's host on the simulated PC: its threads and events, a paced sound card and a power library.
#pragma once

#include "service/worker.h"
#include "sim/kernel/machine.h"

#include <map>
#include <string>

class SimulatedHost : public SvcHost {
public:
    using DeviceOpener = std::function<std::unique_ptr<SvcDevice>()>;

    explicit SimulatedHost(DeviceOpener opener) : openDevice(std::move(opener)) {}

    /// Runs the service on a thread of its own.
    void StartService();
    /// Answers whether it ended within the time.
    bool StopService(sim::Duration limit);

    std::map<std::string, uint32_t> settings;

    /// The microphone's sample at each position.
    std::function<Sample(size_t)> microphone = [](size_t) { return Sample{0}; };
    /// What has been given to the sound output, by sample rate.
    std::map<int, std::vector<Sample>> played;
    int openWaves = 0;
    int waveResets = 0;
    bool hasMicrophone = true;
    /// The output takes buffers and never finishes one.
    bool outputStuck = false;

    bool schemesHaveGuids = true;
    std::optional<SvcGuid> schemeGuid = SvcGuid{1};
    std::optional<uint32_t> schemeIndex = 0;

    /// Of the process, and of whichever thread set it last.
    SvcPriority priority{0x20, 0};
    int threads = 0;
    /// How late the next timed wait for an event returns.
    sim::Duration oversleep{};

    std::unique_ptr<SvcDevice> OpenDevice() override { return openDevice(); }
    std::unique_ptr<SvcWave> OpenWave(SvcWaveDirection direction, int hertz) override;
    std::unique_ptr<SvcPowerProfile> OpenPowerProfile() override;
    bool HasProductKey() override { return true; }
    std::optional<uint32_t> ReadSetting(const char* subkey, const char* name) override;
    std::unique_ptr<SvcEvent> NewEvent(const char* name) override;
    bool WaitForEither(SvcEvent& a, SvcEvent& b) override;
    std::unique_ptr<SvcThread> StartThread(std::function<void()> main) override;
    void Pause(uint32_t ms) override;
    SvcPriority Priority() override { return priority; }
    bool SetPriority(SvcPriority wanted) override { return priority = wanted, true; }

private:
    DeviceOpener openDevice;
    std::unique_ptr<SvcWorker> worker;
    std::unique_ptr<SvcThread> service;
};

/// What a driver does with an event handle that it has been given.
KEVENT& EventOf(void* handle);
