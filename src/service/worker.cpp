#include "service/worker.h"

#include "base/control_codes.h"
#include "service/voice_stream.h"

#include <utility>

namespace {

constexpr uint32_t RETRY_MS = 500;
constexpr uint32_t VOICE_STOP_MS = 1000;

} // namespace

SvcWorker::SvcWorker(SvcHost& system)
    : host(system), notifyEvent0(host.NewEvent("QUARN_DCP_NOTIFICATION_EVENT0")),
      notifyEvent1(host.NewEvent("QUARN_DCP_NOTIFICATION_EVENT1")), speaker(host), voiceStop(host.NewEvent(nullptr))
{}

void SvcWorker::Stop()
{
    running = false;
    if (notifyEvent1)
        notifyEvent1->Set();
}

void SvcWorker::NorvaMsgMain()
{
    if (!host.HasProductKey() || !notifyEvent0 || !notifyEvent1 || !voiceStop)
        return;
    while (running)
        if (AwaitActivity())
            ServeActivePeriod();
    SvcRegisterEvents(false);
}

bool SvcWorker::OpenDevice()
{
    return device || (device = host.OpenDevice());
}

/// False only if the driver is there and refuses.
bool SvcWorker::SvcRegisterEvents(bool wanted)
{
    registered = false;
    if (!OpenDevice())
        return true;
    void* handles[] = {notifyEvent0->Handle(), notifyEvent1->Handle()};
    const bool accepted =
        device->Control(wanted ? XFACE_REGISTER_EVENTS : XFACE_RELEASE_EVENTS, BytesOf(handles), {}).has_value();
    // An open handle would keep the driver from unloading.
    device.reset();
    registered = accepted && wanted;
    return accepted;
}

bool SvcWorker::SvcQueryActiveModems()
{
    if (pollRegistry) {
        if (host.ReadSetting("", "ActiveModems").value_or(0) != 0)
            return OpenDevice();
        device.reset();
        return false;
    }
    uint32_t count = 0;
    if (OpenDevice() && !device->Control(XFACE_COUNT_ACTIVE_PORTS, {}, BytesOf(count)))
        device.reset();
    return device && count != 0;
}

/// One step towards an active modem; true once there is one.
bool SvcWorker::AwaitActivity()
{
    if (registered)
        return SvcQueryActiveModems() || AwaitNotification();

    pollRegistry = !SvcRegisterEvents(true);
    if (!pollRegistry) {
        if (running)
            host.Pause(RETRY_MS);
        return false;
    }
    while (running && !SvcQueryActiveModems())
        host.Pause(RETRY_MS);
    return running;
}

bool SvcWorker::AwaitNotification()
{
    // If both events are set, the device that went must be dealt with before the port that opened.
    if (running && host.WaitForEither(*notifyEvent0, *notifyEvent1) && notifyEvent1->Wait(0) == SvcWait::TIMED_OUT) {
        notifyEvent0->Reset();
        return true;
    }
    notifyEvent1->Reset();
    device.reset();
    registered = false;
    if (running)
        host.Pause(RETRY_MS);
    return false;
}

void SvcWorker::ServeActivePeriod()
{
    host.SetPriority(SVC_HIGH_PRIORITY);
    while (running && SvcQueryActiveModems()) {
        FollowCallState();
        FollowVoiceRequests();
        if (voiceLine == 0)
            speaker.Tick(*device);
        if (running)
            host.Pause(SVC_TICK_MS);
    }
    speaker.Close();
    StopVoiceStream();
    SvcRestorePowerScheme(host, savedScheme);
    host.SetPriority(idlePriority);
}

void SvcWorker::FollowCallState()
{
    uint8_t answer = 0;
    if (!device->Control(XFACE_QUERY_CALL_ACTIVE, {}, BytesOf(answer)))
        return;
    const bool callActive = answer != 0;
    if (std::exchange(lastCallActive, callActive) != callActive)
        (callActive ? SvcSetCallPowerScheme : SvcRestorePowerScheme)(host, savedScheme);
}

void SvcWorker::FollowVoiceRequests()
{
    device->Control(XFACE_GET_VOICE_REQUESTS, {}, BytesOf(voiceWanted));
    if (voiceWanted[voiceLine] == 0)
        StopVoiceStream();
    for (uint32_t port = 1; port <= SVC_PORTS; ++port) {
        if (voiceWanted[port] == 0)
            continue;
        if (voiceLine == 0)
            StartVoiceStream(port);
        if (voiceLine != port)
            SvcStopVoiceStream(*device, port);
    }
}

void SvcWorker::StartVoiceStream(uint32_t port)
{
    speaker.Close();
    voiceStop->Reset();
    voiceThread = host.StartThread([&system = host, port, stop = voiceStop] { SvcVoiceThread(system, port, *stop); });
    voiceLine = voiceThread ? port : 0;
}

void SvcWorker::StopVoiceStream()
{
    if (voiceLine == 0)
        return;
    voiceStop->Set();
    if (voiceThread->Join(VOICE_STOP_MS))
        voiceLine = 0;
}
