// The voice stream: carries audio between the line and the DTE's bytes, through a ring and a gain each way.
#pragma once

#include "signal/voice/host_stream.h"

enum class VoiceMode : int32_t { PLAY = 0, RECORD = 1, DUPLEX = 2, NO_BYTE_PUMP = 3 };

/// Gains are in sixteenths.
constexpr int UNITY_VOICE_GAIN = 16;
constexpr int AUTOMATIC_VOICE_GAIN = 0;

/// Mean squares, over about 8 ms and half a second.
struct VoiceLevel {
    int32_t fast;
    int32_t slow;
};

struct VoiceStreamState {
    VoiceMode mode;
    ByteSink hostByteSink;
    ByteSource hostByteSource;
    bool bytePumpOn;

    SampleRing toLine;
    VoiceLevel txLevel;
    bool txUnderrun;

    SampleRing fromLine;
    VoiceLevel rxLevel;
};

VoiceStreamState& VoiceStream();

bool DpStartVoiceStream(VoiceMode mode, const StreamFormat& format, ByteSink hostByteSink, ByteSource hostByteSource,
                        StatusSink statusSink);

/// The line's side: a receive and a transmit hook.
void DpVoiceRxRingWrite(Samples block);
void DpVoiceTxRingRead(Samples block);

/// The host's side, where the gains apply.
int DpVoiceRxRingRead(Samples samples);
int DpVoiceTxRingWrite(ConstSamples samples);

void DpResetVoiceTxRing();
void DpResetVoiceRxRing();

/// Moves as many bytes each way as the rings allow.
void DpPumpVoiceStreams(Elapsed elapsed);

// The voice command layer defines these.
int VoiceTxGainFactor();
int VoiceRxGainFactor();
/// Whether +VTR is running, during which the gains do not apply.
bool VoiceIsDuplex();
