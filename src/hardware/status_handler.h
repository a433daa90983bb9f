// The hardware's side of the status records that the core reports.
#pragma once

#include "hardware/context.h"

/// Logs the record and carries out what it asks of the line interface. Under the core lock.
void HwHandleCoreStatus(HwContext& hw, StatusRecord& record);

/// Reports a fault of the hardware as Status::CODEC. Takes the core lock itself.
void HwReportCodecStatus(HwContext& hw, CodecEvent event, uint32_t first = 0, uint32_t second = 0);

/// Tells the core that no host sample stream runs.
void HwStopSampleStream(HwContext& hw);
