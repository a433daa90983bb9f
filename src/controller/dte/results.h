// Result codes, and the reports that go before CONNECT.
#pragma once

#include "base/types.h"

enum class ResultCode : uint8_t {
    OK,
    CONNECT,
    RING,
    NO_CARRIER,
    COMMAND_ERROR,
    NO_DIALTONE,
    BUSY,
    RINGBACK,
    NO_BONGTONE,
    REORDER,
    WARBLE,
    BLACKLISTED,
    DELAYED,
    FAX,
    DATA,
    CALL_WAITING,
    NO_LINE_CURRENT,
    FAX_CARRIER_ERROR,
    NO_ANSWER,
    RING_A,
    RING_B,
    RING_C,
    RING_D,
    NONE = 255,
};

void CtlSendResultCode(ResultCode code);

/// Each of these prints only if its setting asks for it.
void CtlCarrierReport();
void CtlModulationReport();
void CtlErrorControlReport();
void CtlReportIlrr();
/// With COMPRESS_TX and COMPRESS_RX.
void CtlCompressionReport(uint32_t directions);
