#include "pending/core_neighbours.h"

// clang-format off
// Controller
uint8_t CtlGetSReg(Reg) { return 0; }
uint32_t CtlGetExtRegister(Reg) { return 0; }
uint32_t CtlGetLineOptions() { return 0; }
void CtlInit(StatusSink) {}
void CtlStartController(const CoreMessage&) {}
void CtlHandleStatus(StatusRecord& record) { CoreDefaultStatusSink(record); }
bool CtlFilterMessage(CoreMessage&) { return false; }
void CtlControllerTick(Elapsed) {}
void CtlTraceMessageRecords(const CoreMessage&) {}
int CtlDteInput(ConstBytes) { return 0; }
int CtlDteOutputRead(Bytes) { return 0; }
int CtlPrintf(const char*, const char*, const char*, const char*) { return 0; }
void CoreInitDataRings(StatusSink) {}
int CorePutTxBytes(ConstBytes) { return 0; }
int CoreGetRxBytes(Bytes) { return 0; }
void RingFrequencyStart(StatusSink, int) {}
void RingFrequencyBlock(ConstSamples) {}
