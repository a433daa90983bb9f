#include "controller/core/entry_points.h"

#include "base/shell.h"
#include "controller/controller.h"
#include "controller/core/dispatcher.h"
#include "controller/core/instance.h"
#include "controller/core/message_trace.h"
#include "controller/core/parity.h"
#include "controller/core/sample_path.h"
#include "controller/core/service_hooks.h"
#include "controller/dte/port.h"
#include "controller/dte/response.h"
#include "link/data_link.h"
#include "link/line_rings.h"
#include "pumps/pcm/line_data.h"
#include "pumps/pcm/line_library.h"
#include "signal/framework/resampler.h"

namespace {

constexpr int OCTET_BITS = 8;
constexpr size_t DTE_CHUNK_BYTES = 256;

CoreHead& Enter()
{
    CoreMakeCurrent(DrvGetCurrentInstance());
    return Core();
}

bool HasPlainOctets(const CoreHead& core)
{
    return core.parityType == Parity::NONE && core.dataBits == OCTET_BITS;
}

void CoreInitInstance(CoreHead& core)
{
    Zero(SamplePath());
    core.statusSink = CoreDefaultStatusSink;
    core.externalMode = false;
    core.dcEstimate = core.rxPowerAverage = 0;
    core.clipLevel = 0;
    ConditionReceiver(core, false);
    SilenceReceiver(core);
    SilenceTransmitter(core);
    LeaveDataMode(core);
    core.dataBits = OCTET_BITS;
    core.parityType = Parity::NONE;
    core.txSkipCount = 0;

    DpInitFramerSlots(DpForwardPumpEvent);
    CtlInit(CoreDefaultStatusSink);
    core.controllerOn = false;
    CoreInitDataRings(DpForwardPumpEvent);
    DpStartDataLink(LinkMode::NONE, {}, {}, core.statusSink);

    core.ringFrequencyOn = core.callerIdCircuit = false;
    core.pumpRate = 0;
    AnnounceRate(FRAME_RATE_HZ);
    CoreReportVersion();
}

void CoreResetInstance(CoreHead& core)
{
    PcmResetLineState();
    core.rxBlockCount = 0;
    core.shellStatusCallback = DpNoOp;
    core.captureHook = DpNoOp;
    core.traceCallback = DpNoOp;
    core.txGain = UNITY_TX_GAIN;
    core.register510 = 0;
    core.pumpTxOctets = DpFetchTxOctets;
    core.pumpRxOctets = DpDeliverRxOctets;
    core.dataSource = CoreZeroFillHook;
    core.dataSink = CoreReturnZero;
    core.hostAudioOut = CoreReturnZero;
    core.hostAudioIn = CoreReturnZero;
    DpSetCodecRate8000();
    CoreInitInstance(core);
    StoredLineData().valid = false;
}

} // namespace

ModemInstance* CoreAttachShellDevice(ModemInstance* instance, void* device)
{
    CoreMakeCurrent(instance);
    Core().shellDevice = device;
    return instance;
}

void* CoreGetShellDevice()
{
    return Enter().shellDevice;
}

void CoreReset()
{
    CoreResetInstance(Enter());
}

void CoreProcessSampleBlock(Samples rx, Samples tx)
{
    Enter();
    for (size_t done = 0; done < rx.size(); done += BLOCK_SAMPLES) {
        const size_t count = std::min<size_t>(rx.size() - done, BLOCK_SAMPLES);
        CoreRunSampleBlock(rx.subspan(done, count), tx.subspan(done, count));
    }
}

bool CorePostMessage(CoreMessage& message)
{
    Enter();
    CtlTraceMessage(message);
    return CoreDispatchMessage(message);
}

int CoreWriteFromDte(ConstBytes bytes)
{
    const CoreHead& core = Enter();
    DrvNoteWriteActivity();
    size_t done = 0;
    while (done < bytes.size()) {
        ConstBytes chunk = bytes.subspan(done, std::min(bytes.size() - done, DTE_CHUNK_BYTES));
        std::array<uint8_t, DTE_CHUNK_BYTES> framed;
        if (!HasPlainOctets(core)) {
            CoreAddParity(chunk, core.dataBits, core.parityType, framed);
            chunk = ConstBytes(framed).first(chunk.size());
        }
        const int taken = core.controllerOn ? CtlDteInput(chunk) : CorePutTxBytes(chunk);
        if (taken == 0)
            break;
        CoreTrace(Trace::FROM_DTE, chunk.first(taken));
        done += taken;
    }
    return static_cast<int>(done);
}

int CoreReadToDte(Bytes buffer)
{
    const CoreHead& core = Enter();
    const Bytes given = buffer.first(core.controllerOn ? CtlDteOutputRead(buffer) : CoreGetRxBytes(buffer));
    if (given.empty())
        return 0;
    if (!HasPlainOctets(core) && !CoreStripParity(given, core.dataBits, core.parityType))
        Report(core.shellStatusCallback, Status::FRAMING, FramingEvent::PARITY_ERROR);
    CoreTrace(Trace::TO_DTE, given);
    return Count(given);
}

int CoreWriteHostAudio(ConstBytes audio)
{
    const CoreHead& core = Enter();
    CoreTrace(Trace::HOST_AUDIO_IN, audio);
    return core.hostAudioIn(audio);
}

int CoreReadHostAudio(Bytes buffer)
{
    const int given = Enter().hostAudioOut(buffer);
    CoreTrace(Trace::HOST_AUDIO_OUT, buffer.first(given));
    return given;
}

int CorePrintf(const char* format, const char* a, const char* b, const char* c)
{
    Enter();
    return CtlPrintf(format, a, b, c);
}
