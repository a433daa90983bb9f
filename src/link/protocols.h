// The error-control protocols, as the data link starts and drives them. Each chooses its own framers with DpSetFramer
// and reports to DataLink().linkStatusSink.
#pragma once

#include "link/data_link.h"

/// The words are LapmOption bits, V44Option bits, the receive and transmit RateMask, and the round trip in 1/16 ms.
bool LapmStart(const LinkWords& words, DteEnds ends);
void LapmTick(Elapsed elapsed);
void LapmOnPumpEvent(PumpEvent& event);
bool LapmHandleControlMessage(CoreMessage& message);

/// As for LAPM, with MnpOption bits in the first word and nothing in the second.
bool MnpStart(const LinkWords& words, DteEnds ends);
void MnpTick(Elapsed elapsed);
void MnpOnPumpEvent(PumpEvent& event);
bool MnpHandleMessage(CoreMessage& message);
