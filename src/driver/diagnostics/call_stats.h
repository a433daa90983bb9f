// The driver-wide record of the last call, as a diagnostics client reads it.
#pragma once

#include "base/status.h"

/// How far the last call came.
enum class CallEvent : uint32_t {
    NONE = 0,
    COMMAND = 1,
    DTMF = 3,
    DIALLED = 4,
    TRAINING = 7,
    DATA = 8,
    LAPM_CONNECTED = 12,
    MNP_CONNECTED = 13,
    LAPM = 14,
    MNP = 15,
    LINK_DISCONNECTED = 21,
    HUNG_UP = 22,
    CALLER_ID = 25,
    V8 = 100,
    V8BIS = 150,
};

struct CallStatsBlock {
    uint32_t valid;
    char notAvailable[64];
    char version[64];
    char hardwareId[128];
    char identification[64];
    char dialledNumber[80];
    uint32_t reserved1;
    uint32_t rxLevel, txLevel, noiseLevel; ///< -dBm
    int32_t snr;                           ///< dB
    uint32_t roundTripMs;
    uint32_t txCarrier, rxCarrier;
    uint32_t txSymbolRate, rxSymbolRate;
    uint32_t initialTxRate, initialRxRate, finalTxRate, finalRxRate;
    uint32_t linkTimeouts;
    uint32_t alwaysTwo;
    uint32_t renegotiations, retrainsRequested, retrainsGranted;
    uint32_t compression, errorControl;
    uint32_t terminationCause;
    uint32_t reserved2[6];
    uint32_t setupResult;
    CallEvent lastCallEvent;
    uint32_t modulationClass;
    uint32_t remoteVendor;
    uint32_t reserved3;
    uint32_t pcmConnection, rbsMap, padValue;
    uint32_t nearEchoLevel, farEchoLevel;
};
static_assert(offsetof(CallStatsBlock, rxLevel) == 408 && offsetof(CallStatsBlock, lastCallEvent) == 520);
static_assert(sizeof(CallStatsBlock) == 556);

void StatSetStatsValid();
void StatClearStats();
/// A text that is too long is cut.
void StatSetHardwareId(const char* text);

/// Under the core lock, these two.
void StatRecordCallEvent(const StatusRecord& record);
const CallStatsBlock& StatBuildCallStats();

/// "Version" and the number, cut to fit and padded with zeros.
void StatCopyVersionText(std::span<char> text);
