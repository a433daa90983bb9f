// The one place that sees a whole instance: it gives each module its storage and defines the module's accessor.
#include "controller/core/instance.h"

#include "controller/call/blacklist.h"
#include "controller/call/call.h"
#include "controller/call/hold.h"
#include "controller/call/line.h"
#include "controller/call/negotiation.h"
#include "controller/call/online.h"
#include "controller/call/originate.h"
#include "controller/call/ring.h"
#include "controller/call/ring_frequency.h"
#include "controller/call/test_loops.h"
#include "controller/call/tone_string.h"
#include "controller/call/v8bis_start.h"
#include "controller/caller_id/state.h"
#include "controller/controller.h"
#include "controller/core/entry_points.h"
#include "controller/core/sample_path.h"
#include "controller/core/test_signal.h"
#include "controller/dte/command_line.h"
#include "controller/dte/escape.h"
#include "controller/dte/port.h"
#include "controller/fax/session.h"
#include "controller/settings/country.h"
#include "controller/settings/identity.h"
#include "controller/settings/profile.h"
#include "controller/settings/registers.h"
#include "controller/v80/state.h"
#include "controller/v8bis/a8.h"
#include "controller/voice/session.h"
#include "link/data_link.h"
#include "link/framers/framers.h"
#include "link/lapm/link_state.h"
#include "link/line_rings.h"
#include "link/mnp/session.h"
#include "link/v8bis/engine.h"
#include "pumps/classic/fax/v17.h"
#include "pumps/classic/fax/v27.h"
#include "pumps/classic/fax/v29.h"
#include "pumps/classic/v22/pump.h"
#include "pumps/classic/v32/pump.h"
#include "pumps/manager/manager.h"
#include "pumps/pcm/control.h"
#include "pumps/pcm/front_end.h"
#include "pumps/pcm/line_data.h"
#include "pumps/pcm/line_library.h"
#include "pumps/pcm/receiver.h"
#include "pumps/v34/datapump/state.h"
#include "pumps/v34/phase2/state.h"
#include "signal/caller_id/receiver.h"
#include "signal/framework/answer_tone.h"
#include "signal/framework/automode.h"
#include "signal/framework/data_call.h"
#include "signal/framework/fax_call.h"
#include "signal/framework/resampler.h"
#include "signal/fsk/fsk.h"
#include "signal/speakerphone/speakerphone.h"
#include "signal/tones/call_progress.h"
#include "signal/tones/call_waiting.h"
#include "signal/tones/dialler.h"
#include "signal/tones/generator.h"
#include "signal/v8/engine.h"
#include "signal/voice/codecs.h"
#include "signal/voice/host_stream.h"
#include "signal/voice/voice_path.h"
#include "signal/voice/voice_stream.h"

struct ModemInstance {
    CoreHead head;
    SamplePathState samplePath;
    TestSignalState testSignal;

    // Controller
    ControllerState controller;
    RegisterFile registers;
    StoredProfileRecord* profileRecord;
    CountryState country;
    IdentityState identity;
    DteState dte;
    EscapeState escape;
    CommandState commands;
    CallState call;
    ConnectionInfo connection;
    LineState line;
    RingState ring;
    RingFrequencyState ringFrequency;
    OriginateState originate;
    BlacklistState blacklist;
    V8bisStartState v8bisStart;
    NegotiationState negotiation;
    TrafficMonitor trafficMonitor;
    HoldState hold;
    TestLoopState testLoop;
    ToneStringState toneString;
    A8State a8;
    Fax1State fax1;
    CallerIdState callerId;
    VoiceState voice;

    // Signal services
    ToneGeneratorState toneGenerator;
    CallProgressState callProgress;
    DiallerState dialler;
    CallWaitingState callWaiting;
    CallStartState callStart;
    FaxCallState faxCall;
    AutomodeState automode;
    AnswerToneState answerTone;
    FskState fsk;
    CidReceiverState cidReceiver;
    V8State v8;
    V8bisState v8bis;
    HostStreamState hostStream;
    VoiceStreamState voiceStream;
    VoiceCodecState voiceCodec;
    VoicePathState voicePath;
    SpeakerphoneState speakerphone;
    CodecRateState codecRate;

    // Classic pumps
    V22State v22;
    V32State v32;
    V17State v17;
    V27State v27;
    V29State v29;

    // V.34
    PumpManagerState pumpManager;
    V34Phase2State phase2;
    V34DataPumpState v34DataPump;

    // PCM
    V92LineData lineData;
    PcmLineLibraryState lineLibrary;
    PcmFrontEndState pcmFrontEnd;
    PcmReceiverState pcmReceiver;
    PcmPumpState pcmPump;

    // Link
    V80State v80;
    LapmState lapm;
    MnpState mnp;
    LineRingState lineRings;
    DataLinkState dataLink;
    FramerStates framers;
};

static_assert(std::is_trivially_copyable_v<ModemInstance>);
static_assert(sizeof(ModemInstance) < 512 * 1024);

namespace {
ModemInstance* current;
}

void CoreMakeCurrent(ModemInstance* instance)
{
    current = instance;
}

ModemInstance& CoreCurrentInstance()
{
    return *current;
}

size_t CoreGetInstanceSize()
{
    return sizeof(ModemInstance);
}

// clang-format off
CoreHead& Core() { return current->head; }
SamplePathState& SamplePath() { return current->samplePath; }
TestSignalState& TestSignal() { return current->testSignal; }

// Controller
ControllerState& Controller() { return current->controller; }
RegisterFile& CtlRegisters() { return current->registers; }
StoredProfileRecord*& CtlProfileRecord() { return current->profileRecord; }
CountryState& CtlCountry() { return current->country; }
IdentityState& CtlIdentity() { return current->identity; }
DteState& CtlDte() { return current->dte; }
EscapeState& CtlEscape() { return current->escape; }
CommandState& CtlCommands() { return current->commands; }
CallState& CtlCall() { return current->call; }
ConnectionInfo& CtlConnection() { return current->connection; }
LineState& CtlLine() { return current->line; }
RingState& CtlRing() { return current->ring; }
RingFrequencyState& RingFrequency() { return current->ringFrequency; }
OriginateState& CtlOriginate() { return current->originate; }
BlacklistState& Blacklist() { return current->blacklist; }
V8bisStartState& CtlV8bisStart() { return current->v8bisStart; }
NegotiationState& CtlNegotiation() { return current->negotiation; }
TrafficMonitor& CtlTrafficMonitor() { return current->trafficMonitor; }
HoldState& CtlHold() { return current->hold; }
TestLoopState& CtlTestLoop() { return current->testLoop; }
ToneStringState& CoreToneString() { return current->toneString; }
A8State& A8() { return current->a8; }
Fax1State& Fax1() { return current->fax1; }
CallerIdState& CallerId() { return current->callerId; }
VoiceState& Voice() { return current->voice; }

// Signal services
ToneGeneratorState& ToneGenerator() { return current->toneGenerator; }
CallProgressState& CallProgress() { return current->callProgress; }
DiallerState& Dialler() { return current->dialler; }
CallWaitingState& CallWaiting() { return current->callWaiting; }
CallStartState& CallStart() { return current->callStart; }
FaxCallState& FaxCall() { return current->faxCall; }
AutomodeState& Automode() { return current->automode; }
AnswerToneState& AnswerTone() { return current->answerTone; }
FskState& Fsk() { return current->fsk; }
CidReceiverState& CidReceiver() { return current->cidReceiver; }
V8State& V8() { return current->v8; }
V8bisState& V8bis() { return current->v8bis; }
HostStreamState& HostStream() { return current->hostStream; }
VoiceStreamState& VoiceStream() { return current->voiceStream; }
VoiceCodecState& VoiceCodec() { return current->voiceCodec; }
VoicePathState& VoicePath() { return current->voicePath; }
SpeakerphoneState& Speakerphone() { return current->speakerphone; }
CodecRateState& CodecRate() { return current->codecRate; }

// Classic pumps
V22State& V22Pump() { return current->v22; }
V32State& V32Pump() { return current->v32; }
V17State& V17Fax() { return current->v17; }
V27State& V27Pump() { return current->v27; }
V29State& V29Pump() { return current->v29; }

// V.34
PumpManagerState& PumpManager() { return current->pumpManager; }
V34Phase2State& V34Phase2() { return current->phase2; }
V34DataPumpState& V34DataPump() { return current->v34DataPump; }

// PCM
V92LineData& StoredLineData() { return current->lineData; }
PcmLineLibraryState& PcmLineLibrary() { return current->lineLibrary; }
PcmFrontEndState& PcmFrontEnd() { return current->pcmFrontEnd; }
PcmReceiverState& PcmReceiver() { return current->pcmReceiver; }
PcmPumpState& PcmPump() { return current->pcmPump; }

// Link
V80State& V80() { return current->v80; }
LapmState& Lapm() { return current->lapm; }
MnpState& Mnp() { return current->mnp; }
LineRingState& LineRings() { return current->lineRings; }
DataLinkState& DataLink() { return current->dataLink; }
FramerStates& Framers() { return current->framers; }

// clang-format on
