// The service of the sample rings.
#include "hardware/sample_service.h"

#include "hardware/back_end.h"
#include "hardware/pulse_dialling.h"
#include "hardware/rings.h"
#include "hardware/status_handler.h"

namespace {

/// What the core is told when the chip cannot measure the loop current.
constexpr int32_t ASSUMED_LOOP_CURRENT_MA = 50;
constexpr uint32_t LATE_BY_SAMPLES_MS = 20;
constexpr uint32_t LATE_BY_TICKS_MS = 30;
constexpr uint32_t WATCHDOG_MS = 1000;

/// A device that has gone reads as all ones, which is no position.
std::optional<uint32_t> RxPosition(HwContext& hw)
{
    const uint32_t position = hw.ops.getRxDmaPosition(hw);
    return position < hw.ringBytes ? std::optional(position) : std::nullopt;
}

void RecoverFromRestart(HwContext& hw)
{
    bool realign = hw.ops.checkDmaSync(hw);
    if (std::exchange(hw.dmaRestarted, false)) {
        HwReportCodecStatus(hw, CodecEvent::DMA_INTEGRITY);
        realign |= !hw.offHook || (hw.shortLeadConditions == SHORT_LEAD_WANTED && hw.txLead == HwShortLead(hw));
    }
    if (!realign)
        return;
    HwRejoinRing(hw);
    if (hw.offHook) {
        HwReportCodecStatus(hw, CodecEvent::RETRAIN_FORCED);
        DrvPost(hw, Message::RETRAIN);
        hw.shortLeadConditions = 0;
        hw.leadCutRequested = false;
    }
}

void CountDownCallWaiting(AppletNotice& applet)
{
    if (applet.callWaitingPending && (applet.callWaitingCountdownMs -= BLOCK_MS) <= 0) {
        applet.holdNotice = HoldNotice::CALL_WAITING;
        applet.callWaitingPending = false;
    }
}

TxOffset NextTxBlock(HwContext& hw)
{
    if (hw.txSkipBlocks == 0)
        return (hw.rxIndex + hw.txLead) % hw.ringBytes;
    --hw.txSkipBlocks;
    hw.txLead -= hw.blockBytes;
    return std::nullopt;
}

void ReportLoopCurrent(HwContext& hw)
{
    const int32_t current = hw.ops.offHookPoll ? hw.ops.offHookPoll(hw) : ASSUMED_LOOP_CURRENT_MA;
    if (current >= 0)
        DrvPost(hw, Message::LINE_CURRENT, current);
}

struct ServiceStart {
    uint32_t tick;
    uint64_t cycles;
    uint32_t position;
};

void RecordTiming(HwContext& hw, const ServiceStart& start)
{
    const uint32_t bytesPerMs = CODEC_RATE_HZ / 1000 * hw.bytesPerSample;
    const uint32_t samplesMs = HwRingDistance(hw, hw.lastRxPosition, start.position) / bytesPerMs;
    const uint32_t ticksMs = start.tick - hw.lastServiceTick;
    const uint32_t timing[] = {
        samplesMs,
        ticksMs,
        HwRingDistance(hw, start.position, RxPosition(hw).value_or(start.position)) / bytesPerMs,
        DrvTickMs() - start.tick,
        static_cast<uint32_t>(CpuCycleCount() - start.cycles),
    };
    RecTrace({Trace::SERVICE_TIMING, Count(timing), timing});
    if (samplesMs > LATE_BY_SAMPLES_MS || ticksMs > LATE_BY_TICKS_MS)
        HwReportCodecStatus(hw, CodecEvent::INTERRUPT_DELAYED, samplesMs, ticksMs);
    hw.lastRxPosition = start.position;
    hw.lastServiceTick = start.tick;
}

} // namespace

bool HwServiceSampleBlocks(HwContext& hw)
{
    if (hw.pulseState != PulseState::IDLE) {
        HwServicePulseDialling(hw);
        return false;
    }
    RecoverFromRestart(hw);
    const std::optional<uint32_t> position = RxPosition(hw);
    if (!position || HwRingDistance(hw, hw.rxIndex, *position) < hw.blockBytes)
        return false;
    const ServiceStart start{DrvTickMs(), CpuCycleCount(), *position};

    CountDownCallWaiting(hw.applet);
    const TxOffset txOffset = NextTxBlock(hw);
    if (hw.offHook)
        ReportLoopCurrent(hw);
    hw.ops.processSampleBlock(hw, hw.rxIndex, txOffset);
    hw.ops.getTxDmaPosition(hw);
    hw.rxIndex = (hw.rxIndex + hw.blockBytes) % hw.ringBytes;
    RecordTiming(hw, start);
    return true;
}

void HwWakeChipOnRequest(HwContext& hw)
{
    if (hw.chipReinitPending && DrvTakeWriteActivity())
        hw.ops.chipInit(hw);
}

void HwWatchdog(HwContext& hw, int32_t msSinceService)
{
    HwWakeChipOnRequest(hw);
    const uint32_t elapsed = msSinceService < 0 ? -msSinceService : msSinceService;
    if (hw.powerState != PowerLevel::D0 || elapsed <= WATCHDOG_MS)
        return;
    HwReportCodecStatus(hw, CodecEvent::WATCHDOG, elapsed, hw.watchdogStopped);

    const HwBusyScope busy(hw);
    const auto toggleEngines = [&] {
        hw.watchdogStopped = !hw.watchdogStopped;
        if (hw.watchdogStopped)
            return hw.ops.stopDma(hw);
        hw.ops.startDma(hw);
        hw.lastServiceTick = DrvTickMs();
    };
    // The engines of these two buses are reached through a bus driver, which waits.
    if (hw.codecType == CodecType::USB || hw.codecType == CodecType::HD_AUDIO)
        return toggleEngines();
    const InterruptsDisabled disabled;
    toggleEngines();
}
