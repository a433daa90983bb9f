// The service's worker: it follows the driver, and while a modem port is open serves it ten times a second.
#pragma once

#include "service/power_scheme.h"
#include "service/speaker.h"

#include <atomic>

class SvcWorker {
public:
    explicit SvcWorker(SvcHost& system);

    /// Returns after Stop, or at once if the product is not installed.
    void NorvaMsgMain();
    /// May be called from any thread, at any time.
    void Stop();

private:
    bool OpenDevice();
    bool SvcRegisterEvents(bool wanted);
    bool SvcQueryActiveModems();
    bool AwaitActivity();
    bool AwaitNotification();
    void ServeActivePeriod();
    void FollowCallState();
    void FollowVoiceRequests();
    void StartVoiceStream(uint32_t port);
    void StopVoiceStream();

    SvcHost& host;
    const SvcPriority idlePriority = host.Priority();
    std::atomic<bool> running = true;
    const std::unique_ptr<SvcEvent> notifyEvent0; ///< a port has opened
    const std::unique_ptr<SvcEvent> notifyEvent1; ///< a device has gone
    std::unique_ptr<SvcDevice> device;
    bool registered = false;
    bool pollRegistry = false; ///< the driver has refused the events

    bool lastCallActive = false;
    SvcSavedScheme savedScheme;
    SvcSpeaker speaker;

    std::array<int16_t, 1 + SVC_PORTS> voiceWanted{};
    uint32_t voiceLine = 0; ///< the port that has the stream, or 0
    /// Shared with the thread, which may outlast the wait for it.
    const std::shared_ptr<SvcEvent> voiceStop;
    std::unique_ptr<SvcThread> voiceThread;
};
