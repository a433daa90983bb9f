// +VTX, +VRX and +VTR: speech between the DTE's shielded bytes and the voice stream.
#include "controller/call/line.h"
#include "controller/dte/port.h"
#include "controller/dte/shielding.h"
#include "controller/voice/session.h"
#include "signal/voice/voice_stream.h"

#include <utility>

namespace {

// Codes from the DTE.
constexpr uint8_t TWO_DLES = 0x1A;
constexpr uint8_t CLEAR_BUFFER = 0x18;
constexpr uint8_t END_RECORDING = 0x1B;
constexpr uint8_t ABORT_RECORDING = '!';
constexpr uint8_t END_DUPLEX = '^';
constexpr uint8_t ASK_SPACE = '?';
constexpr uint8_t LOUDER = 'u';
constexpr uint8_t SOFTER = 'd';
constexpr uint8_t DUPLEX_TX_LOUDER = 'n';
constexpr uint8_t DUPLEX_TX_SOFTER = 's';

// Codes to it.
constexpr char UNDERRUN = 'u';
constexpr char OVERRUN = 'o';

/// Time for a full ring to play. The transfer ends sooner if the ring runs empty.
constexpr uint32_t PLAY_OUT_TICKS = SampleRing::SIZE * TICKS_PER_SECOND / CODEC_RATE_HZ + 1;
constexpr uint32_t END_DUPLEX_TICKS = 10;

bool InState(CtlState state)
{
    return CtlCall().state == state;
}

void StepGain(uint32_t& gain, bool up, uint32_t highest)
{
    if (gain != AUTOMATIC_GAIN)
        gain = std::clamp(up ? gain + 1 : gain - 1, LOWEST_GAIN, highest);
}

void NoteActivity(VoiceState& voice)
{
    voice.voiceInactivityTicks = voice.settings.voiceInactivity * TICKS_PER_SECOND;
}

void ReportSpace()
{
    const VoiceTextFrame frame;
    CtlPrintf("ASTB=%D", CtlDteInputSpace());
}

void ObeyWhilePlaying(VoiceState& voice, uint8_t code)
{
    VoiceSettings& settings = voice.settings;
    const bool duplex = VoiceIsDuplex();
    if (code == ETX) {
        voice.voiceEndTicks = PLAY_OUT_TICKS;
    } else if (code == END_DUPLEX && duplex) {
        voice.voiceEndTicks = END_DUPLEX_TICKS;
    } else if (code == CLEAR_BUFFER) {
        CtlDte().dteInput.Clear();
        DpResetAudioRxRing();
        DpResetVoiceTxRing();
    } else if (code == ASK_SPACE) {
        ReportSpace();
    } else if ((code == LOUDER || code == SOFTER) && duplex) {
        StepGain(settings.voiceRxGain, code == LOUDER, HIGHEST_RX_GAIN);
    } else if (code == LOUDER || code == SOFTER || (duplex && (code == DUPLEX_TX_LOUDER || code == DUPLEX_TX_SOFTER))) {
        StepGain(settings.voiceTxGain, code == LOUDER || code == DUPLEX_TX_LOUDER, HIGHEST_TX_GAIN);
    }
}

int ReadSpeech(Bytes buffer)
{
    if (CtlLine().afterHookTicks != 0)
        return 0;
    VoiceState& voice = Voice();
    CtlInviteDteData(Count(buffer));
    int given = 0;
    while (given < Count(buffer) && voice.voiceEndTicks == 0) {
        const auto byte = std::exchange(voice.owesDle, false) ? ShieldedByte{DLE} : CtlReadShielded();
        if (!byte)
            break;
        voice.voiceTxActive = true;
        NoteActivity(voice);
        voice.owesDle = byte->IsCode(TWO_DLES);
        if (!byte->isCode || voice.owesDle)
            buffer[given++] = voice.owesDle ? DLE : byte->value;
        else
            ObeyWhilePlaying(voice, byte->value);
    }
    return given;
}

int WriteSpeech(ConstBytes bytes)
{
    VoiceState& voice = Voice();
    if (voice.events.voiceRxHold)
        return Count(bytes);
    const bool lost = CtlWriteShielded(bytes) == 0;
    if (!std::exchange(voice.overrunReported, lost) && lost)
        VoiceSendCode(OVERRUN);
    return Count(bytes);
}

bool StartStream(VoiceMode mode, SampleCoding coding, ByteSink sink, ByteSource source)
{
    return Dispatch(Message::START_VOICE_STREAM, mode, coding, 0, CODEC_RATE_HZ, CODEC_RATE_HZ, sink, source);
}

void VoiceEndTransfer()
{
    const bool recording = !InState(CtlState::VOICE_TRANSMIT);
    CtlCall().state = CtlState::VOICE_COMMAND;
    CtlDte().dteInput.Clear();
    CtlEnterCommandMode();
    VoiceIdleStream();
    if (recording)
        CtlSendShieldedCode(ETX);
    CtlSendResultCode(ResultCode::OK);
}

} // namespace

int VoiceTxGainFactor()
{
    const uint32_t gain = Voice().settings.voiceTxGain;
    return gain == AUTOMATIC_GAIN ? AUTOMATIC_VOICE_GAIN : UNITY_VOICE_GAIN >> (HIGHEST_TX_GAIN - gain);
}

int VoiceRxGainFactor()
{
    const uint32_t gain = Voice().settings.voiceRxGain;
    return gain == AUTOMATIC_GAIN ? AUTOMATIC_VOICE_GAIN : UNITY_VOICE_GAIN / 4 << (gain - LOWEST_GAIN);
}

bool VoiceIsDuplex()
{
    return InState(CtlState::VOICE_DUPLEX);
}

void VoiceIdleStream()
{
    VoiceForgetTones();
    StartStream(VoiceMode::NO_BYTE_PUMP, SampleCoding::LINEAR_16, CoreReturnZero, CoreReturnZero);
}

bool VoiceStartTransfer(CtlState state)
{
    if (!CtlIsClass(ServiceClass::VOICE) || !VoiceTakeLine())
        return false;
    VoiceState& voice = Voice();
    const bool plays = state != CtlState::VOICE_RECEIVE;
    const bool records = state != CtlState::VOICE_TRANSMIT;
    if (!StartStream(!records ? VoiceMode::PLAY
                     : plays  ? VoiceMode::DUPLEX
                              : VoiceMode::RECORD,
                     voice.settings.voiceCompression, records ? WriteSpeech : CoreReturnZero<ConstBytes>,
                     plays ? ReadSpeech : CoreReturnZero<Bytes>))
        return false;
    if (records) {
        VoiceSetSensitivity(voice.settings.voiceSilenceSens);
        voice.events.voiceSoundHeard = voice.events.voiceRxHold = false;
    }
    voice.voiceEndTicks = 0;
    voice.voiceTxActive = voice.owesDle = voice.overrunReported = false;
    NoteActivity(voice);

    CtlCall().state = state;
    CtlDte().dteInput.Clear();
    CtlLeaveCommandMode();
    CtlSendResultCode(ResultCode::CONNECT);
    return true;
}

/// The stream's reports name the directions as the host's audio device would, to which the line's sound is sent.
void VoiceTransferEvent(const StatusRecord& record)
{
    VoiceState& voice = Voice();
    VoiceEvent(record);
    if (record.Is(Status::AUDIO_BUFFER, AudioBufferEvent::TX_OVERFLOW) && InState(CtlState::VOICE_RECEIVE)) {
        VoiceSendCode(OVERRUN);
    } else if (record.Is(Status::AUDIO_BUFFER, AudioBufferEvent::RX_UNDERFLOW) && voice.voiceTxActive) {
        if (voice.voiceEndTicks != 0)
            voice.voiceEndTicks = 1;
        else
            VoiceSendCode(UNDERRUN);
    }
}

void VoiceTransmitTick()
{
    if (CountDown(Voice().voiceInactivityTicks) || CountDown(Voice().voiceEndTicks))
        VoiceEndTransfer();
    else
        VoiceTransmitEventsTick();
}

void VoiceReceiveTick()
{
    VoiceState& voice = Voice();
    while (const auto byte = CtlReadShielded()) {
        NoteActivity(voice);
        if (byte->IsCode(END_RECORDING) || byte->IsCode(ABORT_RECORDING))
            return VoiceEndTransfer();
        if (byte->IsCode(LOUDER) || byte->IsCode(SOFTER))
            StepGain(voice.settings.voiceRxGain, byte->value == LOUDER, HIGHEST_RX_GAIN);
    }
    if (CountDown(voice.voiceInactivityTicks))
        VoiceEndTransfer();
    else
        VoiceRecordingEventsTick();
}
