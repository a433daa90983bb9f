// Dial pulses timed by the host. The rings stand still meanwhile, so the core's clock is fed with silence.
#include "hardware/pulse_dialling.h"

#include "base/core.h"
#include "hardware/back_end.h"

namespace {

constexpr uint32_t LEAD_IN_MS = 20;
constexpr uint32_t LAST_MAKE_MS = 50;
constexpr uint32_t LAST_MAKE_BLOCKS = 6;
constexpr uint32_t SETTLING_MS = BLOCK_MS;
constexpr uint32_t LONGEST_SLIP_MS = 35;
constexpr uint32_t LATE_EDGE_MS = 4;
/// A late break is forgiven in the first dials after the port has opened.
constexpr int FORGIVEN_DIALS = 2;
constexpr Sample BREAK_CLICK = INT16_MIN;

/// What one service has to pass on to the core.
struct Progress {
    uint32_t blocks = 0;
    bool failed = false;
};

uint32_t ElapsedMs(HwContext& hw)
{
    return (hw.ops.elapsedSinceMark(hw, hw.pulseMark) + 500) / 1000;
}

uint32_t BlocksIn(uint32_t ms)
{
    return (ms + BLOCK_MS / 2) / BLOCK_MS;
}

void SilenceRing(HwContext& hw)
{
    hw.ops.clearTxBlocks(hw, 0, hw.ringBlocks);
}

template <typename... Values>
void Fail(Progress& progress, const char* format, Values... values)
{
    ShortText<120> text("Pulse Dialing Error - ");
    text.Format(format, values...);
    RecTrace({Trace::STATUS_TEXT, static_cast<int>(text.Length()), text.Text()});
    progress.failed = true;
}

/// The period that an edge ends.
struct Period {
    /// Up to the moment the edge was asked for, where the next period begins.
    uint32_t lastedMs;
    /// Up to when the back-end had made the edge.
    uint32_t completedMs;
};

/// Marks where the next period begins, then makes the edge that begins it. The mark comes first: a back-end may take
/// a millisecond or more to move the hook (the AC-link ones wait for the frame slot that carries the pins), and that
/// time lies on both sides of the edge, so timing the next period from after it would add it to each period.
uint32_t MarkAndSwitch(HwContext& hw, bool open)
{
    const uint32_t mark = hw.ops.markPosition(hw);
    hw.pulseDialLevel = open ? BREAK_CLICK : 0;
    (open ? hw.ops.hookSwitchOn : hw.ops.hookSwitchOff)(hw);
    return mark;
}

/// Opens or closes the loop, ending the period that began at the last mark.
Period SwitchLoop(HwContext& hw, bool open)
{
    const uint32_t lastedMs = ElapsedMs(hw);
    const uint32_t mark = MarkAndSwitch(hw, open);
    const uint32_t completedMs = ElapsedMs(hw);
    hw.pulseMark = mark;
    return {lastedMs, completedMs};
}

// The USB modem makes the edges itself, and the host's clock there moves a whole block at a time.
bool IsLate(const HwContext& hw, uint32_t lasted, uint32_t nominal)
{
    return lasted >= nominal + LATE_EDGE_MS && hw.codecType != CodecType::USB;
}

void EndLeadIn(HwContext& hw, uint32_t elapsed, Progress& progress)
{
    hw.pulseMark = MarkAndSwitch(hw, true);
    hw.pulseState = PulseState::BREAK;
    SilenceRing(hw);
    progress.blocks = BlocksIn(elapsed);
}

void EndBreak(HwContext& hw, uint32_t elapsed, Progress& progress)
{
    const Period period = SwitchLoop(hw, false);
    if (IsLate(hw, period.completedMs, hw.breakMs))
        Fail(progress, "Break to Make, Detection time = %ums, Completion time = %ums", elapsed, period.completedMs);
    const bool last = --hw.pulseCount == 0;
    hw.pulseState = last ? PulseState::LAST_MAKE : PulseState::MAKE;
    progress.blocks = BlocksIn(period.lastedMs) + (last ? LAST_MAKE_BLOCKS : 0);
}

void EndMake(HwContext& hw, uint32_t elapsed, Progress& progress)
{
    const Period period = SwitchLoop(hw, true);
    if (IsLate(hw, period.completedMs, hw.makeMs) && Core().pulseDialCount > FORGIVEN_DIALS)
        Fail(progress, "Make to Break, Detection time = %ums, Completion time = %ums", elapsed, period.completedMs);
    hw.pulseState = PulseState::BREAK;
    progress.blocks = BlocksIn(period.lastedMs);
}

void EndDigit(HwContext& hw, uint32_t tick)
{
    hw.pulseDialLevel = 0;
    hw.ops.setRelays(hw, 0);
    hw.ops.rebuildDmaRing(hw);
    SilenceRing(hw);
    hw.pulseSettlingTick = tick;
    hw.pulseState = PulseState::SETTLING;
}

void Settle(HwContext& hw, uint32_t tick, Progress& progress)
{
    if (tick == hw.pulseSettlingTick) {
        progress.blocks = 1;
    } else if (tick - hw.pulseSettlingTick >= SETTLING_MS) {
        hw.pulseRelay = 0;
        hw.ops.rebuildDmaRing(hw);
        hw.pulseState = PulseState::IDLE;
    }
}

void Abort(HwContext& hw)
{
    hw.ops.setRelays(hw, 0);
    hw.pulseRelay = 0;
    hw.pulseState = PulseState::IDLE;
    hw.ops.rebuildDmaRing(hw);
    hw.ops.hookSwitchOn(hw);
    SilenceRing(hw);
}

Progress Advance(HwContext& hw, uint32_t tick)
{
    Progress progress;
    const uint32_t elapsed = ElapsedMs(hw);
    if (const uint32_t slip = tick - std::exchange(hw.pulseTick, tick); slip > LONGEST_SLIP_MS) {
        Fail(progress, "Out of Sync, Slip Time = %ums", slip);
        hw.pulseState = PulseState::ABORT;
    }

    const auto lasted = [&](PulseState state, uint32_t ms) { return hw.pulseState == state && elapsed >= ms; };
    if (lasted(PulseState::LEAD_IN, LEAD_IN_MS))
        EndLeadIn(hw, elapsed, progress);
    else if (lasted(PulseState::BREAK, hw.breakMs))
        EndBreak(hw, elapsed, progress);
    else if (lasted(PulseState::MAKE, hw.makeMs))
        EndMake(hw, elapsed, progress);
    else if (lasted(PulseState::LAST_MAKE, LAST_MAKE_MS))
        EndDigit(hw, tick);
    else if (hw.pulseState == PulseState::SETTLING)
        Settle(hw, tick, progress);
    else if (hw.pulseState == PulseState::ABORT)
        Abort(hw);
    return progress;
}

/// On these the hardware makes the edges, and the host only follows.
bool HardwareMakesEdges(const HwContext& hw)
{
    return hw.codecType == CodecType::TOLMERE || hw.codecType == CodecType::HD_AUDIO ||
           hw.chipMode == CHIP_MODE_PELLASK;
}

} // namespace

void HwStorePulseDigit(HwContext& hw, const StatusRecord& record)
{
    hw.pulseCount = record.Get<uint8_t>(2);
    hw.makeMs = record.Get<uint8_t>(3);
    hw.breakMs = record.Get<uint8_t>(4);
}

void HwStartPulseDigit(HwContext& hw, const StatusRecord& record)
{
    HwStorePulseDigit(hw, record);
    if (hw.chipMode == CHIP_MODE_PELLASK || hw.pulseCount == 0)
        return;
    hw.ops.setRelays(hw, 1);
    hw.pulseRelay = 1;
    hw.pulseState = PulseState::LEAD_IN;
    hw.ops.resetDmaDescriptors(hw);
    SilenceRing(hw);
    hw.pulseMark = hw.ops.markPosition(hw);
    hw.pulseTick = DrvTickMs();
}

void HwServicePulseDialling(HwContext& hw)
{
    const uint32_t tick = DrvTickMs();
    const Progress progress = Advance(hw, tick);
    hw.ops.getRxDmaPosition(hw);
    if (!HardwareMakesEdges(hw)) {
        if (progress.failed)
            DrvPost(hw, Message::HARDWARE_FAILURE);
        else
            hw.ops.feedWhilePulsing(hw);
    }
    for (uint32_t block = 0; block < progress.blocks; ++block) {
        Sample silence[BLOCK_SAMPLES]{}, discarded[BLOCK_SAMPLES];
        DrvExchangeSampleBlock(hw, silence, discarded);
    }
    hw.lastServiceTick = tick;
    hw.lastRxPosition = hw.ops.getRxDmaPosition(hw) % hw.ringBytes;
}
