#include "signal/voice/voice_stream.h"

// clang-format off
bool VoiceStartPcmStream(const StreamFormat&) { return false; }
bool VoiceStartAdpcmStream(const StreamFormat&) { return false; }
int VoiceTxGainFactor() { return UNITY_VOICE_GAIN; }
int VoiceRxGainFactor() { return UNITY_VOICE_GAIN; }
bool VoiceIsDuplex() { return false; }
