// The handlers of the control device's codes. The dispatcher has checked the buffer lengths that its table states.
#pragma once

#include "driver/device_extension.h"

/// Input and output share their memory, so a handler takes all that it needs before it replies.
class XfaceRequest {
public:
    explicit XfaceRequest(IRP* irp);

    const ConstBytes in;
    const Bytes out;
    const KPROCESSOR_MODE requestor;
    NTSTATUS status = STATUS_SUCCESS;
    size_t replyLength = 0;

    template <typename T>
    const T& Input() const
    {
        return *reinterpret_cast<const T*>(in.data());
    }

    /// Adds to the reply, which has room for it.
    void Reply(std::span<const std::byte> bytes);

    template <typename T>
    void Reply(const T& value)
    {
        Reply(std::as_bytes(std::span<const T>(&value, 1)));
    }
};

// About the driver as a whole.
void XfaceRegisterEvents(XfaceRequest& request);
void XfaceReleaseEvents(XfaceRequest& request);
void XfaceGetVersion(XfaceRequest& request);
void XfaceFindPortByName(XfaceRequest& request);
void XfaceCountActivePorts(XfaceRequest& request);
void XfaceQueryCallActive(XfaceRequest& request);
void XfaceGetVoiceRequests(XfaceRequest& request);

/// What the audio service hands on with a start, and the core takes as it comes.
using HostStreamParameters = std::array<uint32_t, 6>;

/// The speaker level and the call audio that has gathered. Answers the bytes written, none if no audio has.
size_t XfaceReadCallAudio(Port& port, Bytes out);
/// The host voice stream's samples, each way. Whole samples only.
void XfaceWriteHostAudio(HwContext& hw, ConstBytes samples);
size_t XfaceReadHostAudio(HwContext& hw, Bytes out);
/// Starts the host voice stream that the core asks for, or refuses it. Nothing happens without a request.
void XfaceSetHostAudioStream(HwContext& hw, bool start, const HostStreamParameters& parameters);

// About one port, under its core lock.
void XfaceReadCapture(XfaceRequest& request, Port& port);
void XfaceReadSession(XfaceRequest& request, Port& port);
void XfaceStartSessionCapture(XfaceRequest& request, Port& port);
void XfaceReadStatusText(XfaceRequest& request, Port& port);
void XfaceReadCallStats(XfaceRequest& request, Port& port);

void XfaceReadSpeaker(XfaceRequest& request, Port& port);
void XfaceStartVoiceStream(XfaceRequest& request, Port& port);
void XfaceStopVoiceStream(XfaceRequest& request, Port& port);
void XfaceExchangeVoice(XfaceRequest& request, Port& port);

void XfaceTakeNoticeFlags(XfaceRequest& request, Port& port);
void XfacePollApplet(XfaceRequest& request, Port& port);
void XfaceReadAppletText(XfaceRequest& request, Port& port);
void XfaceRequestHold(XfaceRequest& request, Port& port);
void XfacePlayTones(XfaceRequest& request, Port& port);
void XfaceAppletGone(XfaceRequest& request, Port& port);
