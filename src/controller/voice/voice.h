// The voice command layer (+FCLASS=8), as the rest of the controller sees it.
#pragma once

#include "controller/call/call.h"
#include "controller/commands/parser.h"

/// The +V commands, except +VCID.
std::span<const Command> VoiceCommands();
StateHandlers VoiceStateHandlers(CtlState state);

/// In class 8, marks what is printed during its lifetime as text, so that the DTE can tell it from speech.
class VoiceTextFrame {
public:
    VoiceTextFrame();
    VoiceTextFrame(const VoiceTextFrame&) = delete;
    ~VoiceTextFrame();

private:
    bool framed;
};

void VoiceReset();
/// Sends DLE and the code to the DTE.
void VoiceSendCode(char code);
/// With +VDR on, reports the length of a ring or of a pause.
void VoiceReportRingCadence(const char* name, int32_t ms);

/// The A command.
bool VoiceAnswer();
/// Called by the D command in any class.
void VoiceBeforeDialling();
void VoiceOnDiallingCompleted();
/// While a voice call waits to be answered: each status record, and on each tick the ring-back and then the timer.
void VoiceEvent(const StatusRecord& record);
void VoiceTrackRingback(bool heard);
void VoiceOriginateTick();
/// The call-progress detector has been given the country's parameters.
void VoiceOnDetectorConfigured();

void VoiceOnExtensionOffHook();
/// Called at the end of a call in any class.
void VoiceFinishCall();
/// +VNH: a call that ends with NO CARRIER leaves the line off hook.
bool VoiceKeepsLine();
/// +FCLASS is leaving class 8.
void VoiceCloseSession();
