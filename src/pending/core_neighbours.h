// Routines that the core calls and whose owners have not landed them. An owner removes its lines here and in the .cpp,
// includes its real header in controller/core/ and adapts the call.
#pragma once

#include "base/core.h"
#include "base/settings.h"

// Controller
void CtlInit(StatusSink outbound);
void CtlStartController(const CoreMessage& message); // CtlSetProfileRecord, then the controller start
void CtlHandleStatus(StatusRecord& record);
bool CtlFilterMessage(CoreMessage& message); // also wanted in dispatcher.cpp: LOAD_V92_DATA
void CtlControllerTick(Elapsed elapsed);
void CtlTraceMessageRecords(const CoreMessage& message); // the profile and country traces of CtlTraceMessage
int CtlDteInput(ConstBytes bytes);
int CtlDteOutputRead(Bytes buffer);
int CtlPrintf(const char* format, const char* a, const char* b, const char* c);
void CoreInitDataRings(StatusSink sink);
int CorePutTxBytes(ConstBytes bytes);
int CoreGetRxBytes(Bytes buffer);
void RingFrequencyStart(StatusSink sink, int hertz);
void RingFrequencyBlock(ConstSamples block);
