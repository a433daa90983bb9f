// The fax class 1 command layer (ITU-T T.31), as the rest of the controller sees it.
#pragma once

#include "controller/call/call.h"
#include "controller/commands/parser.h"

/// The +F commands, except +FCLASS and the identification texts.
std::span<const Command> Fax1Commands();
StateHandlers Fax1StateHandlers(CtlState state);

/// The caller has heard the far end answer, and listens for its first frame.
void Fax1AnswerV21();
/// The answering modem sends CED, and then flags.
void Fax1StartAnswerTone();
/// +FAE or +FAA: the calling tone, or its absence, decides between fax and data.
bool Fax1AnswersAdaptively();
/// Called on every tick, in any state.
void Fax1EchoGuardTick();
