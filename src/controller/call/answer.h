// Answering: the silence after going off hook, in which the modem listens for who is calling.
#pragma once

#include "base/status.h"

/// Takes the line and answers now.
void RingAnswer();

void CtlAnswerEvent(const StatusRecord& record);
void CtlAnswerTick();
