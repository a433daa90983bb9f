// The error-control protocols, as the data link starts and drives them. Each chooses its own framers with DpSetFramer
// and reports to DataLink().linkStatusSink.
#pragma once

#include "link/data_link.h"

bool LapmStart(const LinkWords& words, DteEnds ends);
void LapmTick(Elapsed elapsed);
void LapmOnPumpEvent(PumpEvent& event);
bool LapmHandleControlMessage(CoreMessage& message);

/// Takes no notice of the second word.
bool MnpStart(const LinkWords& words, DteEnds ends);
void MnpTick(Elapsed elapsed);
void MnpOnPumpEvent(PumpEvent& event);
bool MnpHandleMessage(CoreMessage& message);
