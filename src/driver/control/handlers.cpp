// What the control device's codes do.
#include "driver/control/handlers.h"

#include "base/control_codes.h"
#include "controller/call/call.h"
#include "controller/core/entry_points.h"
#include "driver/globals.h"
#include "driver/port_list.h"

#include <algorithm>

namespace {

/// The speakerphone's acoustic side works on frames of this many samples.
constexpr size_t VOICE_FRAME_SAMPLES = 96;

bool Active(const Port& port)
{
    return !port.deferredClosePending;
}

bool InDataMode()
{
    return CtlCall().state == CtlState::ONLINE;
}

template <typename Value>
ClientEvents::Handles HandlesOf(const XfaceRequest& request)
{
    const auto& values = request.Input<std::array<Value, 2>>();
    return {reinterpret_cast<HANDLE>(static_cast<uintptr_t>(values[0])),
            reinterpret_cast<HANDLE>(static_cast<uintptr_t>(values[1]))};
}

} // namespace

XfaceRequest::XfaceRequest(IRP* irp)
    : in(static_cast<uint8_t*>(irp->AssociatedIrp.SystemBuffer),
         IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl.InputBufferLength),
      out(static_cast<uint8_t*>(irp->AssociatedIrp.SystemBuffer),
          IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl.OutputBufferLength),
      requestor(irp->RequestorMode)
{}

void XfaceRequest::Reply(std::span<const std::byte> bytes)
{
    std::ranges::copy(bytes, std::as_writable_bytes(out).begin() + replyLength);
    replyLength += bytes.size();
}

// The handles are as wide as the client, whatever the driver's own width.
void XfaceRegisterEvents(XfaceRequest& request)
{
    if (request.in.size() >= 2 * sizeof(uint64_t))
        request.status = globals.clientEvents.Register(HandlesOf<uint64_t>(request), request.requestor);
    else if (request.in.size() >= 2 * sizeof(uint32_t))
        request.status = globals.clientEvents.Register(HandlesOf<uint32_t>(request), request.requestor);
    else
        request.status = STATUS_INVALID_PARAMETER;
}

void XfaceReleaseEvents(XfaceRequest& request)
{
    if (!globals.clientEvents.Release())
        request.status = STATUS_INVALID_PARAMETER;
}

void XfaceGetVersion(XfaceRequest& request)
{
    StatCopyVersionText({reinterpret_cast<char*>(request.out.data()), request.out.size()});
    request.replyLength = request.out.size();
}

void XfaceFindPortByName(XfaceRequest& request)
{
    const auto end = std::ranges::find(request.in, 0);
    const PortReference found = XfaceFindPort([&](const Port& port) {
        const ShortText<16> name("COM%u", port.names.comNumber);
        return end != request.in.end() &&
               std::ranges::equal(ConstBytes(request.in.begin(), end), std::string_view(name));
    });
    request.Reply<uint32_t>(found ? found->hw.deviceNumber : 0);
}

void XfaceCountActivePorts(XfaceRequest& request)
{
    uint32_t count = 0;
    XfaceForEachOpenPort([&](const Port& port) { count += Active(port); });
    request.Reply(count);
}

void XfaceQueryCallActive(XfaceRequest& request)
{
    request.Reply<uint8_t>(XfaceFindPort([](const Port& port) { return Active(port) && port.hw.offHook; }) ? 1 : 0);
}

void XfaceGetVoiceRequests(XfaceRequest& request)
{
    const std::span wanted(reinterpret_cast<uint16_t*>(request.out.data()), request.out.size() / sizeof(uint16_t));
    std::ranges::fill(wanted, 0);
    XfaceForEachOpenPort([&](const Port& port) {
        if (Active(port) && port.hw.deviceNumber < wanted.size())
            wanted[port.hw.deviceNumber] = port.hw.voicePath;
    });
    request.replyLength = wanted.size_bytes();
}

void XfaceReadCapture(XfaceRequest& request, Port& port)
{
    request.replyLength = 2 * sizeof(Sample) * XfaceReadCaptureRing(port, request.out);
}

void XfaceReadSession(XfaceRequest& request, Port& port)
{
    XfaceSignalReader(port);
    request.replyLength = RecReadRing(port.session.ring, request.out);
}

void XfaceStartSessionCapture(XfaceRequest&, Port& port)
{
    port.hw.hwOptions |= Option::SESSION_RING;
    RecAllocRing(port);
}

void XfaceReadStatusText(XfaceRequest& request, Port& port)
{
    request.replyLength = StatReadTextRing(port, request.out);
}

void XfaceReadCallStats(XfaceRequest& request, Port&)
{
    request.Reply(StatBuildCallStats());
}

// The level word leads the samples, and comes only with them.
size_t XfaceReadCallAudio(Port& port, Bytes out)
{
    constexpr int16_t QUIET = 1;
    if (out.size() < sizeof(int16_t))
        return 0;
    const ConstSamples samples = port.callAudioRing.Take(out.size() / sizeof(Sample) - 1);
    if (samples.empty())
        return 0;
    const int16_t level = Core().callAudioLevel == QUIET && globals.oem.enabled ? 0 : Core().callAudioLevel;
    __builtin_memcpy(out.data(), &level, sizeof level);
    std::ranges::copy(std::as_bytes(samples), std::as_writable_bytes(out.subspan(sizeof level)).begin());
    return sizeof level + samples.size_bytes();
}

void XfaceReadSpeaker(XfaceRequest& request, Port& port)
{
    if (Active(port))
        request.replyLength = XfaceReadCallAudio(port, request.out);
}

void XfaceWriteHostAudio(HwContext& hw, ConstBytes samples)
{
    if (const CoreLock lock(hw); lock)
        CoreWriteHostAudio(samples.first(samples.size() / sizeof(Sample) * sizeof(Sample)));
}

size_t XfaceReadHostAudio(HwContext& hw, Bytes out)
{
    const CoreLock lock(hw);
    return lock ? static_cast<size_t>(CoreReadHostAudio(out.first(out.size() / sizeof(Sample) * sizeof(Sample)))) : 0;
}

// Each request of the core is answered once. A stop also ends the stream that answered it, which the audio service
// expects after its stream has failed.
void XfaceSetHostAudioStream(HwContext& hw, bool start, const HostStreamParameters& p)
{
    if (!hw.voicePath || (start && std::exchange(hw.voicePathLatched, true)))
        return;
    hw.voicePathLatched = start;
    DrvPost(hw, Message::HOST_VOICE_STREAM, start, p[0], p[1], p[2], p[3], p[4], p[5]);
}

// The last two parameters are the sizes of rings in which the reader starts half-way behind the writer.
void XfaceStartVoiceStream(XfaceRequest& request, Port& port)
{
    const HostStreamParameters& p = request.Input<XfaceVoiceStart>().parameters;
    if (static_cast<int32_t>(p[4]) < 2 * int{VOICE_FRAME_SAMPLES} ||
        static_cast<int32_t>(p[5]) < 2 * int{VOICE_FRAME_SAMPLES})
        request.status = STATUS_INVALID_PARAMETER;
    else
        XfaceSetHostAudioStream(port.hw, true, p);
}

// It refuses the core's request, or ends the stream that answered it.
void XfaceStopVoiceStream(XfaceRequest&, Port& port)
{
    XfaceSetHostAudioStream(port.hw, false, {});
}

void XfaceExchangeVoice(XfaceRequest& request, Port& port)
{
    const auto frameOf = [](size_t bytes) {
        return std::min(bytes / sizeof(Sample), VOICE_FRAME_SAMPLES) * sizeof(Sample);
    };
    const size_t offered = frameOf(request.Input<XfaceVoiceExchange>().byteCount);
    XfaceWriteHostAudio(port.hw, request.in.subspan(offsetof(XfaceVoiceExchange, samples), offered));
    request.replyLength = XfaceReadHostAudio(port.hw, request.out.first(frameOf(request.out.size())));
}

void XfaceTakeNoticeFlags(XfaceRequest& request, Port& port)
{
    request.Reply<uint32_t>(port.hw.noticeFlags.exchange(0));
}

void XfacePollApplet(XfaceRequest& request, Port& port)
{
    HwContext& hw = port.hw;
    Core().mohAppletPresent = true;
    HoldNotice notice = std::exchange(hw.applet.holdNotice, HoldNotice::NONE);
    if (notice == HoldNotice::NONE && std::exchange(port.lastDataMode, InDataMode()) != InDataMode())
        notice = InDataMode() ? HoldNotice::DATA_MODE_ENTERED : HoldNotice::DATA_MODE_LEFT;
    if (DrvPost(hw, Message::IS_HOLD_BARRED) || hw.hwOptions & Option::NO_APPLET_NOTICES)
        notice = HoldNotice::NONE;
    request.Reply(XfaceAppletRecord{.words = {Raw(notice), hw.applet.holdTime}});
}

void XfaceReadAppletText(XfaceRequest& request, Port& port)
{
    AppletNotice& applet = port.hw.applet;
    const size_t length = std::min<size_t>(std::exchange(applet.textLength, 0), request.out.size());
    request.Reply(std::as_bytes(std::span(applet.text).first(length)));
}

void XfaceRequestHold(XfaceRequest& request, Port& port)
{
    if (!InDataMode() || !DrvPost(port.hw, Message::HOLD_REQUEST))
        request.status = STATUS_INVALID_PARAMETER;
}

void XfacePlayTones(XfaceRequest& request, Port& port)
{
    const auto& characters = request.Input<XfaceAppletRecord>().words;
    char text[sizeof characters + 1]{};
    __builtin_memcpy(text, &characters, sizeof characters);
    DrvPost(port.hw, Message::PLAY_DTMF_STRING, &text[0]);
}

void XfaceAppletGone(XfaceRequest&, Port&)
{
    Core().mohAppletPresent = false;
}
