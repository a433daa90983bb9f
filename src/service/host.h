// What the audio service needs of the system around it. windows/ has the real thing.
#pragma once

#include "base/types.h"

#include <array>
#include <functional>
#include <memory>
#include <optional>

/// An open handle of the driver's control device.
class SvcDevice {
public:
    virtual ~SvcDevice() = default;
    /// The length of the reply, or nothing if the call failed.
    virtual std::optional<size_t> Control(uint32_t code, ConstBytes input, Bytes output) = 0;
};

template <typename Record>
Bytes BytesOf(Record& record)
{
    return {reinterpret_cast<uint8_t*>(&record), sizeof record};
}

enum class SvcWaveDirection { PLAY, RECORD };

constexpr int SVC_WAVE_SLOTS = 32;

/// The default sound output or input, mono. Each slot lends it one buffer until the slot is done.
class SvcWave {
public:
    virtual ~SvcWave() = default;
    /// A slot that could not be queued stays done.
    virtual bool Queue(int slot, Samples buffer) = 0;
    virtual bool Done(int slot) = 0;
    virtual bool Start() = 0;
    /// Stops and gives all buffers back.
    virtual bool Reset() = 0;
};

enum class SvcWait { SIGNALLED, TIMED_OUT, FAILED };

class SvcEvent {
public:
    virtual ~SvcEvent() = default;
    virtual void Set() = 0;
    virtual void Reset() = 0;
    virtual SvcWait Wait(uint32_t ms) = 0;
    /// What the driver is given for it.
    virtual void* Handle() = 0;
};

class SvcThread {
public:
    virtual ~SvcThread() = default;
    /// False if it is still running after that time.
    virtual bool Join(uint32_t ms) = 0;
};

/// Of the process and of the calling thread, in the numbers of Windows.
struct SvcPriority {
    uint32_t processClass;
    int thread;

    bool operator==(const SvcPriority&) const = default;
};

constexpr SvcPriority SVC_HIGH_PRIORITY{0x80, 15};
constexpr SvcPriority SVC_REAL_TIME_PRIORITY{0x100, 15};

struct SvcGuid {
    uint32_t first;
    uint16_t second;
    uint16_t third;
    std::array<uint8_t, 8> rest;

    bool operator==(const SvcGuid&) const = default;
};

/// The power-profile library. Schemes have GUIDs since Windows Vista, and indexes before.
class SvcPowerProfile {
public:
    virtual ~SvcPowerProfile() = default;
    virtual bool HasGuids() = 0;
    virtual std::optional<SvcGuid> ActiveGuid() = 0;
    virtual void Activate(const SvcGuid& scheme) = 0;
    virtual std::optional<uint32_t> ActiveIndex() = 0;
    virtual void Activate(uint32_t index) = 0;
};

/// Whatever cannot be opened or made comes back null.
class SvcHost {
public:
    virtual ~SvcHost() = default;

    virtual std::unique_ptr<SvcDevice> OpenDevice() = 0;
    virtual std::unique_ptr<SvcWave> OpenWave(SvcWaveDirection direction, int hertz) = 0;
    virtual std::unique_ptr<SvcPowerProfile> OpenPowerProfile() = 0;

    /// Whether the product key opens for reading and writing.
    virtual bool HasProductKey() = 0;
    /// A four-byte value of the product key, or of a subkey unless that is empty.
    virtual std::optional<uint32_t> ReadSetting(const char* subkey, const char* name) = 0;

    /// A named event is reset by hand; one without a name resets itself.
    virtual std::unique_ptr<SvcEvent> NewEvent(const char* name) = 0;
    virtual bool WaitForEither(SvcEvent& a, SvcEvent& b) = 0;
    virtual std::unique_ptr<SvcThread> StartThread(std::function<void()> main) = 0;
    virtual void Pause(uint32_t ms) = 0;

    virtual SvcPriority Priority() = 0;
    virtual bool SetPriority(SvcPriority priority) = 0;
};
