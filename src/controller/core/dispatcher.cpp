#include "controller/core/dispatcher.h"

#include "base/shell.h"
#include "controller/controller.h"
#include "controller/core/instance.h"
#include "controller/core/service_hooks.h"
#include "controller/settings/profile.h"
#include "controller/settings/stored_line_data.h"
#include "link/data_link.h"
#include "pumps/pcm/line_library.h"
#include "signal/framework/resampler.h"
#include "signal/voice/voice_stream.h"

namespace {

constexpr int BUFFER_ADDRESS_WORD = 18;
constexpr int BUFFER_LENGTH_WORD = 19;

/// The callback in word 1, or `fallback` if there is none.
template <typename Callback>
[[gnu::cold]] void Install(Callback& slot, const CoreMessage& message, std::type_identity_t<Callback> fallback)
{
    slot = message.Get<Word>(1) ? message.Get<Callback>(1) : fallback;
}

void CoreShellRecordTrampoline(StatusRecord& record)
{
    Core().shellRecordCallback(CoreCurrentInstance(), record);
}

void CoreShellHookTrampoline(ConstSamples points)
{
    Core().shellHookContext(CoreCurrentInstance(), points);
}

bool SetShellCallback(CoreHead& core, const CoreMessage& message)
{
    switch (message.type) {
    case Message::SET_STATUS_CALLBACK:
        Install(core.shellStatusCallback, message, DpNoOp);
        CoreReportVersion();
        return true;
    case Message::SET_RECORD_CALLBACK:
        Install(core.shellRecordCallback, message, DpNoOp);
        core.shellStatusCallback = CoreShellRecordTrampoline;
        CoreReportVersion();
        return true;
    case Message::SET_CAPTURE_CALLBACK: Install(core.captureHook, message, DpNoOp); return true;
    case Message::SET_CAPTURE_CONTEXT:
        Install(core.shellHookContext, message, DpNoOp);
        core.captureHook = CoreShellHookTrampoline;
        return true;
    case Message::SET_TRACE_CALLBACK: Install(core.traceCallback, message, DpNoOp); return true;
    case Message::SET_DATA_SINK: Install(core.dataSink, message, CoreReturnZero); return true;
    case Message::SET_DATA_SOURCE: Install(core.dataSource, message, CoreZeroFillHook); return true;
    default: return false;
    }
}

[[gnu::cold]] void SetCodecDelay(CoreHead& core, int32_t delay)
{
    Report(core.statusSink, Status::CAPABILITY, Capability::HYBRID_DELAY, delay);
    core.register510 = delay;
    CoreMessage setting{Message::SET_REGISTER, Reg::CODEC_DELAY, delay};
    CtlFilterMessage(setting);
}

[[gnu::cold]] void SetDteFormat(CoreHead& core, CoreMessage& message)
{
    CtlFilterMessage(message);
    const auto format = message.Get<uint32_t>(2);
    core.parityType = Parity{format & FORMAT_PARITY.Mask()};
    core.dataBits = MIN_DATA_BITS + static_cast<int>(FORMAT_DATA_BITS.Of(format));
    Report(core.shellStatusCallback, Status::DTE_RATE, message.Get(1));
}

[[gnu::cold]] bool SetCodecRate(CoreHead& core, uint32_t hertz)
{
    if (!DpSetCodecSampleRate(hertz))
        return false;
    core.pumpRate = 0;
    AnnounceRate(FRAME_RATE_HZ);
    return true;
}

[[gnu::cold]] bool StartSampleStream(CoreHead& core, const CoreMessage& message)
{
    // The host's side of the rings counts in samples.
    core.hostAudioOut = [](Bytes audio) { return SAMPLE_BYTES * DpAudioRxRingRead(AsSamples(audio)); };
    core.hostAudioIn = [](ConstBytes audio) { return SAMPLE_BYTES * DpAudioTxRingWrite(AsSamples(audio)); };
    return DpStartSampleStream(StreamFormatOf(message, 1), message.Get<SampleSink>(5), message.Get<SampleSource>(6),
                               core.statusSink);
}

[[gnu::cold]] bool StartVoiceStream(CoreHead& core, const CoreMessage& message)
{
    const bool started = DpStartVoiceStream(message.Get<VoiceMode>(1), StreamFormatOf(message, 2),
                                            message.Get<ByteSink>(6), message.Get<ByteSource>(7), core.statusSink);
    core.streamActive |= started;
    return started;
}

bool HandleInCore(CoreHead& core, CoreMessage& message)
{
    switch (message.type) {
    case Message::SET_TX_GAIN:
        Report(core.statusSink, Status::CAPABILITY, Capability::TX_GAIN, message.Get(1));
        core.txGain = message.Get<uint32_t>(1);
        return true;
    case Message::START_DATA_LINK: return DpStartDataLink(message, core.statusSink);
    case Message::START_SAMPLE_STREAM: return StartSampleStream(core, message);
    case Message::START_VOICE_STREAM: return StartVoiceStream(core, message);
    case Message::SET_CODEC_DELAY: SetCodecDelay(core, message.Get(1)); return true;
    case Message::SET_DTE_FORMAT: SetDteFormat(core, message); return true;
    case Message::SET_CODEC_RATE: return SetCodecRate(core, message.Get<uint32_t>(1));
    case Message::SKIP_TX_BLOCKS: core.txSkipCount = message.Get<uint32_t>(1); return true;
    case Message::CONTROLLER_ON:
        CtlSetProfileRecord(message.Get<StoredProfileRecord*>(1));
        CtlStartController();
        core.statusSink = CtlHandleStatus;
        core.controllerOn = true;
        CoreReportVersion();
        return true;
    case Message::LOAD_V92_DATA:
        StoredLineData().valid = CtlUnpackV92Data(*message.Get<const StoredV92Record*>(1), StoredLineData());
        return true;
    case Message::CONTROLLER_OFF:
        core.statusSink = CoreDefaultStatusSink;
        core.controllerOn = false;
        return true;
    case Message::GET_CORE_BUFFER:
        message.Set(BUFFER_ADDRESS_WORD, PcmLineLibrary().saveArea.data());
        message.Set(BUFFER_LENGTH_WORD, PCM_SAVE_AREA_BYTES);
        return true;
    default: return SetShellCallback(core, message) || CtlFilterMessage(message) || DpLinkHandleMessage(message);
    }
}

/// The messages that stay with the core even when an external handler stands in for the services.
bool IsInternal(Message type)
{
    return type == Message::RING_SIGNAL || type == Message::SET_DTE_FORMAT || type == Message::START_DATA_LINK ||
           type == Message::DISCONNECT_LINK ||
           (type >= Message::CIRCUIT_CHANGE && type <= Message::REMOVE_EXEMPT_NUMBER);
}

} // namespace

[[gnu::cold]] void CoreReportVersion()
{
    Report(CoreDefaultStatusSink, Status::VERSION, DrvGetProductText());
}

bool CoreDispatchMessage(CoreMessage& message)
{
    CoreHead& core = Core();
    if (!core.externalMode && (CoreStartServiceMode(message) || core.modeHook(message)))
        return true;
    bool handled = HandleInCore(core, message);
    if (core.externalMode && !IsInternal(message.type))
        handled = core.externalHandler(message);
    if (!handled)
        Report(core.statusSink, Status::UNHANDLED_MESSAGE, message.type);
    return handled;
}
