// What the files of the voice layer share.
#pragma once

#include "controller/dte/command_line.h"
#include "controller/voice/voice.h"
#include "signal/voice/host_stream.h"

/// +VGT and +VGR: automatic, or a step of 6 dB for each unit away from the nominal.
constexpr uint32_t AUTOMATIC_GAIN = 0;
constexpr uint32_t LOWEST_GAIN = 126;
constexpr uint32_t HIGHEST_TX_GAIN = 130;
constexpr uint32_t HIGHEST_RX_GAIN = 133;

/// +VSD and +VSM: 0, or a step of 3 dB in the level that counts as silence.
constexpr uint32_t LOWEST_SENSITIVITY = 122;
constexpr uint32_t HIGHEST_SENSITIVITY = 148;

/// The unit of the times that IS-101 counts in tenths of a second.
constexpr uint32_t TENTH_TICKS = TICKS_PER_SECOND / 10;

/// +VLS.
enum class VoiceLine : uint32_t { NONE = 0, TELCO = 1, WITH_HANDSET = 3, WITH_SPEAKER = 5, SPEAKERPHONE = 7 };

struct VoiceSettings {
    uint32_t voiceTxGain = AUTOMATIC_GAIN;
    uint32_t voiceRxGain = AUTOMATIC_GAIN;
    uint32_t voiceInactivity = 60;    ///< s
    uint32_t voiceRingbackGone = 50;  ///< 100 ms
    uint32_t voiceRingbackNever = 10; ///< s
    uint32_t voiceToneDuration = 25;  ///< 10 ms
    uint32_t voiceSensitivity = 128;
    uint32_t voiceSilenceTime = 50; ///< 100 ms
    SampleCoding voiceCompression = SampleCoding::LINEAR_16;
    uint32_t voiceSilenceSens = 128; ///< takes the place of voiceSensitivity while recording
    uint32_t voiceToneReports = 0;
    uint32_t voiceNoHangup = 0;
    uint32_t voiceMicGain = 128;
    uint32_t voiceSpeakerGain = 128;
    uint32_t voiceEventsInSpeakerphone = 0;
    uint32_t voiceDuplex = 1;
};

/// What has been heard on the line. Timers count ticks, and are stopped at 0.
struct VoiceEventState {
    uint32_t voiceSilenceTicks;
    bool voiceSoundHeard;
    bool voiceRxHold; ///< recorded sound is dropped, during a digit or a reported silence
    char voiceLastEvent;
    uint32_t voiceEventGuard; ///< keeps voiceLastEvent from being sent again
    char voiceLastDigit;
    uint32_t voiceDigitRepeat;

    enum class Cadence : uint8_t { NOT_BEGUN, TONE, PAUSE } cadence;
    uint32_t voiceToneBits;
    uint32_t voiceToneOnTicks;
    uint32_t voiceToneOffTicks;

    /// The calling tone being heard, the blocks it has lasted, and the ticks for which a gap does not end it.
    uint32_t callingTone;
    int callingBlocks;
    uint32_t callingGapTicks;
};

struct VoiceState {
    VoiceSettings settings;
    VoiceEventState events;
    VoiceLine voiceLine;
    bool voicePathRunning;
    bool voiceSpeakerphone;
    uint32_t voiceSpeakerphoneWait; ///< for the host's audio stream

    uint32_t voiceRingbackTicks; ///< until a dialled call counts as answered
    bool voiceRingbackSeen;

    uint32_t voiceInactivityTicks;
    uint32_t voiceEndTicks;
    bool voiceTxActive;
    bool owesDle; ///< the second of the two for which DLE SUB stands
    bool overrunReported;

    bool playingTones;
    std::array<char, MAX_COMMAND_LINE + 1> voiceToneString;
    uint8_t voiceTonePos;
};

VoiceState& Voice();

// line.cpp

void VoiceRestoreDefaults();
void VoiceSetSensitivity(uint32_t code);
/// Replaces whatever is running by the voice path, with no stream behind it.
bool VoiceStartPath();
/// Starts the path, seizes the line and enters the voice command state; for NONE, ends the call.
bool VoiceSelectLine(VoiceLine line);
/// Selects the telephone line unless it is ready for a transfer or a tone.
bool VoiceTakeLine();
bool VoiceSwitchSpeakerphone(bool on);
/// After the dialler or the tone generator has had the line.
void VoiceResumeSpeakerphone();
void VoiceSendSpeakerphoneGains();

// events.cpp

void VoiceForgetTones();
void VoiceCommandEventsTick();
void VoiceRecordingEventsTick();
void VoiceTransmitEventsTick();

// transfer.cpp

bool VoiceStartTransfer(CtlState state);
void VoiceIdleStream();
void VoiceTransferEvent(const StatusRecord& record);
void VoiceTransmitTick();
void VoiceReceiveTick();

// tone_string.cpp

bool VoicePlayTones(CommandLine& line);
void VoiceToneEvent(const StatusRecord& record);
