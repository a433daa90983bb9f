// The control device: its life, and the table that checks and routes its requests.
#include "driver/control/control_device.h"

#include "base/control_codes.h"
#include "driver/control/handlers.h"
#include "driver/globals.h"
#include "driver/port_list.h"
#include "kernel/requests.h"

#include <algorithm>

namespace {

constexpr char DEVICE_NAME[] = "\\Device\\QUARN_xface";
constexpr char LINK_NAME[] = "\\DosDevices\\QUARN_xface";
using Name = WideText<32>;

/// A request that needs no particular port.
struct DriverCode {
    uint32_t code;
    uint32_t inputSize, outputSize;
    void (*serve)(XfaceRequest&);
};

enum class Target { FIRST, SECOND, NUMBERED };

struct PortCode {
    uint32_t code;
    uint32_t inputSize, outputSize;
    Target target;
    void (*serve)(XfaceRequest&, Port&);
};

void DoNothing(XfaceRequest&) {}

template <Message Type>
void Post(XfaceRequest&, Port& port)
{
    DrvPost(port.hw, Type);
}

template <Message Type>
void PostValue(XfaceRequest& request, Port& port)
{
    DrvPost(port.hw, Type, request.Input<XfaceAppletRecord>().words[0]);
}

template <Message Type>
void Ask(XfaceRequest& request, Port& port)
{
    request.Reply<uint32_t>(DrvPost(port.hw, Type));
}

constexpr uint32_t NUMBER = sizeof(uint32_t);
constexpr uint32_t RECORD = sizeof(XfaceAppletRecord);
constexpr uint32_t SHORTEST_PORT_NAME = sizeof "COM1";

constexpr DriverCode DRIVER_CODES[] = {
    {XFACE_NOOP_805, 0, 0, DoNothing},
    {XFACE_NOOP_814, 0, 0, DoNothing},
    {XFACE_FIND_PORT_BY_NAME, SHORTEST_PORT_NAME, NUMBER, XfaceFindPortByName},
    {XFACE_GET_VERSION, NUMBER, 1, XfaceGetVersion},
    {XFACE_GET_VOICE_REQUESTS, 0, sizeof(uint16_t), XfaceGetVoiceRequests},
    {XFACE_COUNT_ACTIVE_PORTS, 0, NUMBER, XfaceCountActivePorts},
    {XFACE_QUERY_CALL_ACTIVE, 0, 1, XfaceQueryCallActive},
    {XFACE_REGISTER_EVENTS, 0, 0, XfaceRegisterEvents},
    {XFACE_RELEASE_EVENTS, 0, 0, XfaceReleaseEvents},
};

using enum Target;

constexpr PortCode PORT_CODES[] = {
    {XFACE_READ_CAPTURE_FIRST, 0, 2 * sizeof(Sample), FIRST, XfaceReadCapture},
    {XFACE_READ_CAPTURE_SECOND, 0, 2 * sizeof(Sample), SECOND, XfaceReadCapture},
    {XFACE_READ_SESSION, 0, 1, FIRST, XfaceReadSession},
    {XFACE_START_SESSION_CAPTURE, 0, 0, FIRST, XfaceStartSessionCapture},
    {XFACE_READ_STATUS_TEXT, NUMBER, 1, NUMBERED, XfaceReadStatusText},
    {XFACE_READ_CALL_STATS, 0, sizeof(CallStatsBlock), FIRST, XfaceReadCallStats},

    {XFACE_READ_CALL_AUDIO, NUMBER, sizeof(Sample), NUMBERED, XfaceReadSpeaker},
    {XFACE_START_VOICE_STREAM, sizeof(XfaceVoiceStart), 0, NUMBERED, XfaceStartVoiceStream},
    {XFACE_STOP_VOICE_STREAM, NUMBER, 0, NUMBERED, XfaceStopVoiceStream},
    {XFACE_EXCHANGE_VOICE, sizeof(XfaceVoiceExchange), sizeof(Sample), NUMBERED, XfaceExchangeVoice},

    {XFACE_TAKE_NOTICE_FLAGS, 0, NUMBER, FIRST, XfaceTakeNoticeFlags},
    {XFACE_POLL_APPLET, NUMBER, RECORD, NUMBERED, XfacePollApplet},
    {XFACE_READ_APPLET_TEXT, NUMBER, 1, NUMBERED, XfaceReadAppletText},
    {XFACE_APPLET_GONE, NUMBER, 0, NUMBERED, XfaceAppletGone},
    {XFACE_REQUEST_HOLD, NUMBER, 0, NUMBERED, XfaceRequestHold},
    {XFACE_ANSWER_HOLD, RECORD, 0, NUMBERED, PostValue<Message::HOLD_ANSWER>},
    {XFACE_REFUSE_HOLD, RECORD, 0, NUMBERED, Post<Message::HOLD_ANSWER>},
    {XFACE_POST_HOLD_104, NUMBER, 0, NUMBERED, Post<Message::FLASH_ON_HOLD>},
    {XFACE_HANG_UP, NUMBER, 0, NUMBERED, Post<Message::END_CALL>},
    {XFACE_PLAY_TONES, RECORD, 0, NUMBERED, XfacePlayTones},
    {XFACE_SET_V92, RECORD, 0, NUMBERED, PostValue<Message::ENABLE_V92>},
    {XFACE_QUERY_V92_CONNECTION, NUMBER, NUMBER, NUMBERED, Ask<Message::IS_V92_CONNECTION>},
    {XFACE_QUERY_HOLD_LOCKED, NUMBER, NUMBER, NUMBERED, Ask<Message::IS_HOLD_BARRED>},
};

bool AtFullPower(const Port& port)
{
    return port.power.devicePowerState == PowerDeviceD0;
}

// The audio service waits for its events, so their registration must never be skipped.
bool Gated(uint32_t code)
{
    if (code == XFACE_REGISTER_EVENTS || code == XFACE_RELEASE_EVENTS)
        return false;
    const PortReference first = XfaceFirstOpenPort();
    return first && (!AtFullPower(*first) || first->deferredClosePending);
}

template <typename Entry>
bool LengthsSuffice(const Entry& entry, XfaceRequest& request)
{
    const bool excessive = entry.code == XFACE_READ_CALL_STATS && request.out.size() > entry.outputSize;
    if (request.in.size() < entry.inputSize || request.out.size() < entry.outputSize || excessive)
        request.status = STATUS_BUFFER_TOO_SMALL;
    return request.status == STATUS_SUCCESS;
}

PortReference PortFor(Target target, const XfaceRequest& request)
{
    if (target == NUMBERED)
        return XfaceFindPort([&](const Port& port) { return port.hw.deviceNumber == request.Input<uint32_t>(); });
    return target == FIRST ? XfaceFirstOpenPort() : XfaceNextOpenPort(XfaceFirstOpenPort());
}

void ServeForPort(const PortCode& entry, XfaceRequest& request)
{
    const PortReference port = PortFor(entry.target, request);
    if (!port) {
        // The older codes just come back empty.
        if (entry.code >= XFACE_POLL_APPLET)
            request.status = STATUS_INVALID_PARAMETER;
    } else if (const OutermostCoreLock lock(*port); lock && AtFullPower(*port)) {
        entry.serve(request, *port);
    }
}

void Serve(uint32_t code, XfaceRequest& request)
{
    if (const auto general = std::ranges::find(DRIVER_CODES, code, &DriverCode::code);
        general != std::end(DRIVER_CODES)) {
        if (LengthsSuffice(*general, request))
            general->serve(request);
    } else if (const auto entry = std::ranges::find(PORT_CODES, code, &PortCode::code); entry != std::end(PORT_CODES)) {
        if (LengthsSuffice(*entry, request))
            ServeForPort(*entry, request);
    } else {
        request.status = STATUS_INVALID_PARAMETER;
    }
}

} // namespace

NTSTATUS XfaceDispatchIoctl(IRP* irp)
{
    const uint32_t code = IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl.IoControlCode;
    XfaceRequest request(irp);
    if (Gated(code))
        return CompleteRequest(irp, STATUS_SUCCESS);
    if (irp->UserBuffer && request.out.empty())
        return CompleteRequest(irp, STATUS_INVALID_BUFFER_SIZE);
    Serve(code, request);
    return CompleteRequest(irp, request.status, request.replyLength);
}

void XfaceCreateDevice()
{
    const Mutex::Guard guard(globals.mutex);
    DEVICE_OBJECT* device;
    if (globals.controlDevice || !NT_SUCCESS(IoCreateDevice(globals.driver, 0, Name(DEVICE_NAME).String(),
                                                            FILE_DEVICE_SERIAL_PORT, 0, FALSE, &device)))
        return;
    // The dispatch routines know the control device by this, which not every system sees to.
    device->DeviceExtension = nullptr;
    device->Flags = (device->Flags | DO_BUFFERED_IO) & ~DO_DEVICE_INITIALIZING;
    IoCreateUnprotectedSymbolicLink(Name(LINK_NAME).String(), Name(DEVICE_NAME).String());
    globals.controlDevice = device;
}

void XfaceDeleteDevice()
{
    const Mutex::Guard guard(globals.mutex);
    if (!globals.controlDevice || !IsListEmpty(&globals.ports))
        return;
    IoDeleteSymbolicLink(Name(LINK_NAME).String());
    IoDeleteDevice(std::exchange(globals.controlDevice, nullptr));
}
