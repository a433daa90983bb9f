// The path of the samples from the interrupt into the core.
#include "driver/samples.h"

#include "controller/core/entry_points.h"
#include "driver/globals.h"
#include "driver/serial/serial.h"
#include "hardware/back_end.h"

#include <algorithm>

namespace {

constexpr uint32_t POLL_MS = 10;

bool Running(const Port& port)
{
    return port.portOpen && port.hw.powerState == PowerLevel::D0;
}

void DrvServiceSamples(Port& port)
{
    const OutermostCoreLock lock(port);
    if (!lock || !Running(port))
        return;
    HwContext& hw = port.hw;
    while (hw.ops.serviceSampleBlocks(hw)) {
    }
    DrvPumpSerialData(port);
    if (hw.offHook)
        return;
    if (const uint8_t status = hw.ops.lineStatus(hw); std::exchange(port.lastLineStatus, status) != status)
        DrvPost(hw, Message::RING_SIGNAL, status);
}

void NTAPI DrvSampleDpc(KDPC*, void* context, void*, void*)
{
    DrvServiceSamples(*static_cast<Port*>(context));
}

void NTAPI DrvTxRxDpc(KDPC*, void* context, void*, void*)
{
    Port& port = *static_cast<Port*>(context);
    if (const OutermostCoreLock lock(port); lock && Running(port))
        DrvPumpSerialData(port);
}

void DrvPollThread(void* context)
{
    Port& port = *static_cast<Port*>(context);
    HwContext& hw = port.hw;
    if (const CoreLock lock(hw); lock && Running(port) && !port.deferredClosePending) {
        if (hw.samplesAsleep || (hw.chipReinitPending && hw.chipMode != CHIP_MODE_PELLASK))
            DrvPumpSerialData(port);
        hw.ops.watchdog(hw, DrvTickMs() - hw.lastServiceTick);
        // Otherwise nothing would ever take the blocks from the rings, and the port would stay silent.
        if (hw.hwOptions & Option::POLLED_RINGS)
            DrvQueueSampleDpc(hw);
    }
    if (port.portOpen && !port.deferredClosePending)
        DrvStartPollTimer(port);
}

// Under the lock with which the rest of the back-end keeps out of the routine's way, on any processor.
bool ServeInterrupt(Port& port)
{
    HwContext& hw = port.hw;
    const InterruptLock::Guard guard(hw.interruptLock);
    const uint32_t status = hw.interruptPresent ? hw.ops.interruptCheck(hw) : 0;
    if (!(status & INTERRUPT_NEEDS_SERVICE))
        return false;
    if (hw.pulseRelay) {
        // The edges of dial pulses cannot wait behind other drivers' DPCs.
        KeRemoveQueueDpc(&hw.sampleDpc);
        const RaisedIrql irql(globals.highestInterruptIrql);
        DrvServiceSamples(port);
    } else {
        DrvQueueSampleDpc(hw);
    }
    hw.ops.interruptEnd(hw);
    return status & INTERRUPT_CLAIMED || !(status & INTERRUPT_DISCLAIMED);
}

void ProcessAudibly(Port& port, Samples rx, Samples tx)
{
    constexpr int SIDETONE_SHIFT = 6;
    Sample heard[BLOCK_SAMPLES];
    const size_t count = std::min<size_t>(rx.size(), BLOCK_SAMPLES);
    std::copy_n(rx.begin(), count, heard);
    CoreProcessSampleBlock(rx.first(count), tx.first(count));
    for (size_t i = 0; i < count; ++i)
        port.callAudioRing.Put(port.hw.pulseRelay ? port.hw.pulseDialLevel
                                                  : static_cast<Sample>(heard[i] + (tx[i] >> SIDETONE_SHIFT)));
}

void CutLead(HwContext& hw)
{
    const int excess = static_cast<int>(hw.txLead / hw.blockBytes) - hw.shortLeadBlocks;
    if (excess > 0) {
        DrvPost(hw, Message::SKIP_TX_BLOCKS, excess);
        hw.txSkipBlocks = excess;
    }
}

} // namespace

void DrvInitializeSampleService(Port& port)
{
    KeInitializeDpc(&port.hw.sampleDpc, DrvSampleDpc, &port);
    KeInitializeDpc(&port.hw.txRxDpc, DrvTxRxDpc, &port);
    port.pollThread.Initialize(DrvPollThread, &port);
}

void DrvStartPollTimer(Port& port)
{
    port.pollThread.RunInMs(POLL_MS);
}

void DrvNoteInterruptLevel(KIRQL level)
{
    globals.highestInterruptIrql = std::max(globals.highestInterruptIrql, level);
}

BOOLEAN NTAPI DrvInterruptService(PKINTERRUPT interrupt, void* deviceRecord)
{
    // Only now can the level of an HD Audio controller's callback be known.
    if (!interrupt)
        DrvNoteInterruptLevel(KeGetCurrentIrql());
    Port& port = *static_cast<Port*>(deviceRecord);
    ++port.hw.isrActive;
    const bool claimed = ServeInterrupt(port);
    --port.hw.isrActive;
    return claimed;
}

void DrvExchangeSampleBlock(HwContext& hw, Samples rx, Samples tx)
{
    if (hw.removedLeadBlocks > 0) {
        --hw.removedLeadBlocks;
        std::ranges::fill(tx, 0);
    } else if (hw.hwOptions & Option::CALL_AUDIO && hw.speakerPath) {
        ProcessAudibly(PortOf(hw), rx, tx);
    } else {
        CoreProcessSampleBlock(rx, tx);
    }
    if (std::exchange(hw.leadCutRequested, false))
        CutLead(hw);
}

void DrvResetCallAudio(HwContext& hw)
{
    PortOf(hw).callAudioRing.Reset();
}
