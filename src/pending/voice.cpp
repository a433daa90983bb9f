#include "controller/voice/voice.h"

std::span<const Command> VoiceCommands()
{
    return {};
}
StateHandlers VoiceStateHandlers(CtlState)
{
    return {};
}
void VoiceReset() {}
void VoiceSendCode(char) {}
void VoiceReportRingCadence(const char*, int32_t) {}
bool VoiceAnswer()
{
    return {};
}
void VoiceBeforeDialling() {}
void VoiceOnDiallingCompleted() {}
void VoiceEvent(const StatusRecord&) {}
void VoiceTrackRingback(bool) {}
void VoiceOriginateTick() {}
void VoiceOnDetectorConfigured() {}
void VoiceOnExtensionOffHook() {}
void VoiceFinishCall() {}
bool VoiceKeepsLine()
{
    return {};
}
void VoiceCloseSession() {}
