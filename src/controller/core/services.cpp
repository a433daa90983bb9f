// The messages that start a service by pointing the instance's hooks at it.
#include "controller/call/ring_frequency.h"
#include "controller/core/dispatcher.h"
#include "controller/core/sample_path.h"
#include "controller/core/service_hooks.h"
#include "controller/core/signalling.h"
#include "controller/core/test_signal.h"
#include "link/data_link.h"

namespace {

[[gnu::cold]] void StopReceiver(CoreHead& core)
{
    ConditionReceiver(core, false);
    SilenceReceiver(core);
    core.modeHook = CtlDeclineRequest;
    core.clipLevel = 0;
}

[[gnu::cold]] void StopServices(CoreHead& core)
{
    StopReceiver(core);
    SilenceTransmitter(core);
    core.hostAudioOut = CoreReturnZero;
    core.hostAudioIn = CoreReturnZero;
    core.streamActive = false;
}

[[gnu::cold]] void StartTestSignal(CoreHead& core)
{
    SilenceReceiver(core);
    LeaveDataMode(core);
    core.modeHook = CtlDeclineRequest;
    core.txHook = CoreTxScrambledOnes;
}

[[gnu::cold]] void AnalyseRingFrequency(CoreHead& core, bool on)
{
    const bool starts = on && !core.ringFrequencyOn;
    core.ringFrequencyOn = on;
    if (starts)
        RingFreqStart(core.statusSink, CODEC_RATE_HZ);
}

[[gnu::cold]] void SetCallerIdCircuit(CoreHead& core, bool on)
{
    if (on == core.callerIdCircuit)
        return;
    core.callerIdCircuit = on;
    Report(CoreDefaultStatusSink, Status::SOFTWARE_RING_DETECTOR, on);
    SamplePath().dcStepSign = 0;
    Dispatch(Message::RING_SIGNAL, 0);
}

bool StartService(CoreHead& core, CoreMessage& message)
{
    switch (message.type) {
    case Message::STOP_SERVICES: StopServices(core); return true;
    case Message::STOP_RECEIVER: StopReceiver(core); return true;
    case Message::STOP_TRANSMITTER: SilenceTransmitter(core); return true;
    case Message::START_TEST_SIGNAL: StartTestSignal(core); return true;
    case Message::ANALYSE_RING_FREQUENCY: AnalyseRingFrequency(core, message.Get<bool>(1)); return true;
    case Message::SET_CALLER_ID_CIRCUIT: SetCallerIdCircuit(core, message.Get<bool>(1)); return true;
    default: return CoreStartSignalling(core, message);
    }
}

} // namespace

bool CoreStartServiceMode(CoreMessage& message)
{
    return StartService(Core(), message) || DpFramerHandleMessage(message);
}
