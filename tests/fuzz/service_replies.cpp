// What the audio service takes from the driver and from the system: any reply to any of its control codes, the call
// audio and voice blocks in them, sound devices that fail, and settings of any value. Everything runs on one thread:
// the service's waits and pauses are where the input decides what happens next.
#include "service/worker.h"
#include "tests/fuzz/harness/input.h"

#include <algorithm>

namespace {

/// A reply of any length that fits, with any contents. Now and then the call fails.
class Device : public SvcDevice {
public:
    explicit Device(Input& choices) : input(choices) {}

    std::optional<size_t> Control(uint32_t, ConstBytes request, Bytes output) override
    {
        // Read as the driver would, so that a request that points at nothing is seen.
        const std::vector<uint8_t> copied(request.begin(), request.end());
        if (input.Below(16) == 0)
            return std::nullopt;
        const size_t length = input.Below(4) == 0 ? output.size() : input.Below(Count(output) + 1);
        const ConstBytes bytes = input.Take(length);
        std::ranges::copy(bytes, output.begin());
        std::fill(output.begin() + Count(bytes), output.begin() + length, input.Next());
        return length;
    }

private:
    Input& input;
};

/// Touches every buffer that it holds whenever it is asked about one, so that a buffer taken back too early is seen.
class Wave : public SvcWave {
public:
    Wave(Input& choices, SvcWaveDirection way) : input(choices), direction(way) {}

    bool Queue(int slot, Samples buffer) override
    {
        Require(slot >= 0 && slot < SVC_WAVE_SLOTS);
        if (input.Below(16) == 0)
            return false;
        lent[slot] = buffer;
        return true;
    }

    bool Done(int slot) override
    {
        Require(slot >= 0 && slot < SVC_WAVE_SLOTS);
        for (Samples& buffer : lent)
            for (Sample& sample : buffer)
                sample = direction == SvcWaveDirection::RECORD ? Sample(input.Next<int16_t>()) : Sample(sample ^ 1);
        if (lent[slot].empty() || input.Below(4) == 0)
            return lent[slot].empty();
        lent[slot] = {};
        return true;
    }

    bool Start() override { return input.Below(16) != 0; }

    bool Reset() override
    {
        lent = {};
        return input.Below(16) != 0;
    }

private:
    Input& input;
    SvcWaveDirection direction;
    std::array<Samples, SVC_WAVE_SLOTS> lent{};
};

class Event : public SvcEvent {
public:
    explicit Event(Input& choices) : input(choices) {}

    void Set() override { set = true; }
    void Reset() override { set = false; }
    SvcWait Wait(uint32_t) override
    {
        if (set || input.Empty())
            return SvcWait::SIGNALLED;
        return input.Below(8) == 0 ? SvcWait::FAILED : SvcWait::TIMED_OUT;
    }
    void* Handle() override { return this; }

private:
    Input& input;
    bool set = false;
};

/// A thread that has run to its end by the time it is started.
struct Thread : SvcThread {
    bool Join(uint32_t) override { return true; }
};

class PowerProfile : public SvcPowerProfile {
public:
    explicit PowerProfile(Input& choices) : input(choices) {}

    bool HasGuids() override { return input.Below(2); }
    std::optional<SvcGuid> ActiveGuid() override
    {
        return input.Below(4) ? std::optional(SvcGuid{input.Next<uint32_t>()}) : std::nullopt;
    }
    void Activate(const SvcGuid&) override {}
    std::optional<uint32_t> ActiveIndex() override
    {
        return input.Below(4) ? std::optional(input.Next<uint32_t>()) : std::nullopt;
    }
    void Activate(uint32_t) override {}

private:
    Input& input;
};

class Host : public SvcHost {
public:
    explicit Host(Input& choices) : input(choices) {}

    std::unique_ptr<SvcDevice> OpenDevice() override
    {
        return input.Below(16) ? std::make_unique<Device>(input) : nullptr;
    }
    std::unique_ptr<SvcWave> OpenWave(SvcWaveDirection direction, int) override
    {
        return input.Below(16) ? std::make_unique<Wave>(input, direction) : nullptr;
    }
    std::unique_ptr<SvcPowerProfile> OpenPowerProfile() override
    {
        return input.Below(8) ? std::make_unique<PowerProfile>(input) : nullptr;
    }
    bool HasProductKey() override { return true; }
    std::optional<uint32_t> ReadSetting(const char*, const char*) override
    {
        return input.Below(2) ? std::optional(input.Next<uint32_t>()) : std::nullopt;
    }
    std::unique_ptr<SvcEvent> NewEvent(const char*) override { return std::make_unique<Event>(input); }
    bool WaitForEither(SvcEvent&, SvcEvent&) override { return input.Below(16) != 0; }
    std::unique_ptr<SvcThread> StartThread(std::function<void()> main) override
    {
        if (input.Below(16) == 0)
            return nullptr;
        main();
        return std::make_unique<Thread>();
    }
    void Pause(uint32_t) override
    {
        if (input.Empty() && worker)
            worker->Stop();
    }
    SvcPriority Priority() override { return priority; }
    bool SetPriority(SvcPriority wanted) override { return priority = wanted, input.Below(16) != 0; }

    SvcWorker* worker = nullptr;

private:
    Input& input;
    SvcPriority priority{};
};

} // namespace

void Fuzz(Input& input)
{
    Host host(input);
    SvcWorker worker(host);
    host.worker = &worker;
    worker.NorvaMsgMain();
}
