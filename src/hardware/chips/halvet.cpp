// The back-end of the Halvet: a PCI chip behind I/O ports, whose two rings are a page each.
#include "hardware/chips/corvane_halvet_set.h"
#include "hardware/chips/ring_dma.h"
#include "hardware/families.h"

namespace {

constexpr uint32_t CODEC_INDEX = 0x00, CODEC_DATA = 0x02;

/// The first port of each DMA channel, which takes its address, and the offsets from it.
constexpr uint32_t TX_CHANNEL = 0x20, RX_CHANNEL = 0x28;
constexpr uint32_t CHANNEL_MODE = 4, BLOCK_LENGTH = 6;
constexpr uint8_t PAGE_RING_MODE = 15;

constexpr uint32_t DMA_CONTROL = 0x30;
constexpr uint16_t DMA_RUN = 0x0660, DMA_RECEIVING = Bit(6), DMA_HALT_KEEPS = 0xF889;
constexpr uint32_t DMA_STATUS = 0x32;
constexpr uint16_t DMA_BUSY = 3;

constexpr uint32_t CHIP_POWER = 0x35;
constexpr uint8_t POWER_OFF = 0, POWER_WAKE_ARMED = 1;
constexpr uint32_t CHIP_STATE = 0x37;
constexpr uint8_t STATE_POWERED = 0x11, STATE_READY = 0x22;

constexpr uint32_t INTERRUPT_ACKNOWLEDGE = 0x3C;
constexpr uint16_t ALL_CAUSES = 0xFF, ALL_CAUSES_AND_WAKE = 0x1FF, END_OF_ACKNOWLEDGE = 0xFFFF;
/// The status when read, the enables when written.
constexpr uint32_t INTERRUPT_CONTROL = 0x3E;
constexpr uint16_t BLOCK_INTERRUPT = Bit(4);

struct State {
    uint16_t interruptMask;
    uint32_t rxPosition;
};

State& Halvet(HwContext& hw)
{
    return hw.backEnd.As<State>();
}

uint16_t HalvetReadRegister(HwContext& hw, uint32_t index)
{
    PortOut16(hw.ioBase + CODEC_INDEX, static_cast<uint16_t>(index));
    return PortIn16(hw.ioBase + CODEC_DATA);
}

void HalvetWriteRegister(HwContext& hw, uint32_t index, uint16_t value)
{
    PortOut16(hw.ioBase + CODEC_INDEX, static_cast<uint16_t>(index));
    PortOut16(hw.ioBase + CODEC_DATA, value);
}

// The interrupt routine writes the mask back as it ends.
void EnableInterrupts(HwContext& hw, uint16_t mask)
{
    const HwInterruptsHeld held(hw);
    PortOut16(hw.ioBase + INTERRUPT_CONTROL, Halvet(hw).interruptMask = mask);
}

void StopChannels(HwContext& hw, uint16_t keptBits)
{
    PortOut16(hw.ioBase + DMA_CONTROL, PortIn16(hw.ioBase + DMA_CONTROL) & keptBits);
    PollUntil(200, [&] { return !(PortIn16(hw.ioBase + DMA_STATUS) & DMA_BUSY); });
}

void HalvetPowerUp(HwContext& hw)
{
    PortOut16(hw.ioBase + DMA_CONTROL, 0);
    PortOut16(hw.ioBase + INTERRUPT_ACKNOWLEDGE, ALL_CAUSES);
    EnableInterrupts(hw, 0);
    PortOut8(hw.ioBase + CHIP_POWER, POWER_OFF);
    PortOut8(hw.ioBase + CHIP_POWER, 0x72);
    HwDelayMs(hw, 10);
    PortOut8(hw.ioBase + CHIP_POWER, 0x76);
    PortOut8(hw.ioBase + CHIP_POWER, 0x77);
    PortOut8(hw.ioBase + CHIP_STATE, STATE_POWERED);
}

// The common buffer is kept for the next open.
void HalvetShutdown(HwContext& hw)
{
    PortOut8(hw.ioBase + CHIP_POWER, POWER_OFF);
    PortOut16(hw.ioBase + INTERRUPT_ACKNOWLEDGE, ALL_CAUSES_AND_WAKE);
    EnableInterrupts(hw, 0);
    HwCancelSampleDpcs(hw);
}

bool HalvetInit(HwContext& hw)
{
    if (hw.resources.portCount == 0 || hw.resources.interruptCount == 0)
        return false;
    hw.ioBase = hw.resources.portBase[0];
    if (ChipPrepareRings(hw, FOLDED_RING_BLOCKS)) {
        HalvetPowerUp(hw);
        if (CorvaneHalvetBindChip(hw)) {
            PortOut8(hw.ioBase + CHIP_STATE, STATE_READY);
            return true;
        }
    }
    HalvetShutdown(hw);
    return false;
}

void HalvetProgramDma(HwContext& hw)
{
    constexpr uint32_t CHANNELS[] = {RX_CHANNEL, TX_CHANNEL};
    Halvet(hw).rxPosition = hw.rxIndex = hw.lastRxPosition = 0;
    StopChannels(hw, static_cast<uint16_t>(~DMA_RUN));
    for (const uint32_t channel : CHANNELS)
        PortOut16(hw.ioBase + channel + BLOCK_LENGTH, 0);
    EnableInterrupts(hw, 0);
    for (const uint32_t channel : CHANNELS)
        PortOut8(hw.ioBase + channel + CHANNEL_MODE, PAGE_RING_MODE);
    for (const uint32_t channel : CHANNELS)
        PortOut16(hw.ioBase + channel + BLOCK_LENGTH, BLOCK_SAMPLES - 1);
    PortOut32(hw.ioBase + RX_CHANNEL, hw.rxRingPhysical);
    PortOut32(hw.ioBase + TX_CHANNEL, hw.txRingPhysical);
    PortOut16(hw.ioBase + DMA_CONTROL, PortIn16(hw.ioBase + DMA_CONTROL) | DMA_RUN);
    EnableInterrupts(hw, BLOCK_INTERRUPT);
}

void HalvetHaltDma(HwContext& hw)
{
    PortOut16(hw.ioBase + DMA_CONTROL, 0);
    PortOut32(hw.ioBase + RX_CHANNEL, 0);
    PortOut32(hw.ioBase + TX_CHANNEL, 0);
    StopChannels(hw, DMA_HALT_KEEPS);
    EnableInterrupts(hw, 0);
    PortOut16(hw.ioBase + INTERRUPT_ACKNOWLEDGE, ALL_CAUSES);
}

void HalvetStopDma(HwContext& hw)
{
    ChipGoOnHook(hw);
    HalvetHaltDma(hw);
}

uint32_t HalvetInterruptCheck(HwContext& hw)
{
    const auto causes = static_cast<uint8_t>(PortIn16(hw.ioBase + INTERRUPT_CONTROL));
    if (causes == 0 || causes == ALL_CAUSES)
        return 0;
    for (const int cause : {3, 2, 4, 1, 0})
        if (causes & Bit(cause))
            PortOut16(hw.ioBase + INTERRUPT_ACKNOWLEDGE, Bit(cause));
    PortOut16(hw.ioBase + INTERRUPT_ACKNOWLEDGE, END_OF_ACKNOWLEDGE);
    PortOut16(hw.ioBase + INTERRUPT_CONTROL, Halvet(hw).interruptMask);
    return INTERRUPT_NEEDS_SERVICE;
}

uint32_t HalvetRxPosition(HwContext& hw)
{
    uint32_t& position = Halvet(hw).rxPosition;
    if (PortIn16(hw.ioBase + DMA_CONTROL) & DMA_RECEIVING)
        position = ChipUnfoldPosition(hw, position, PortIn32(hw.ioBase + RX_CHANNEL));
    return position;
}

uint32_t HalvetElapsedSinceMark(HwContext& hw, uint32_t mark)
{
    constexpr uint32_t US_PER_SAMPLE = 1'000'000 / CODEC_RATE_HZ;
    return HwRingDistance(hw, mark, HalvetRxPosition(hw)) / hw.bytesPerSample * US_PER_SAMPLE;
}

void HalvetResyncIndex(HwContext& hw)
{
    hw.rxIndex = (Halvet(hw).rxPosition / hw.blockBytes + 1) % hw.ringBlocks * hw.blockBytes;
}

bool HalvetSetPowerState(HwContext& hw, PowerLevel level)
{
    constexpr uint16_t CONVERTERS_OFF = 0x30, STANDBY_INDEX = 164, STANDBY = 2;
    if (level == PowerLevel::D0) {
        HalvetPowerUp(hw);
        hw.ops.chipPower(hw, level);
        HalvetProgramDma(hw);
        return true;
    }
    HalvetHaltDma(hw);
    HalvetWriteRegister(hw, HALVET_ANALOGUE_POWER, HalvetReadRegister(hw, HALVET_ANALOGUE_POWER) | CONVERTERS_OFF);
    HalvetWriteRegister(hw, STANDBY_INDEX, STANDBY);
    if (!hw.disableWakeOnRing)
        hw.ops.chipPower(hw, level);
    PortOut8(hw.ioBase + CHIP_POWER, hw.disableWakeOnRing ? POWER_OFF : POWER_WAKE_ARMED);
    return true;
}

} // namespace

void HalvetInstallOps(HwContext& hw)
{
    HwOps& ops = hw.ops;
    ops.init = HalvetInit;
    ops.shutdown = HalvetShutdown;
    ops.startDma = HalvetProgramDma;
    ops.stopDma = HalvetStopDma;
    ops.setPowerState = HalvetSetPowerState;
    ops.watchdog = HwNoOp;
    ops.interruptCheck = HalvetInterruptCheck;
    ops.getRxDmaPosition = ops.getTxDmaPosition = ops.markPosition = HalvetRxPosition;
    ops.processSampleBlock = ChipExchangeFoldedBlock;
    ops.clearTxBlocks = ChipClearFoldedBlocks;
    ops.rebuildDmaRing = HalvetResyncIndex;
    ops.elapsedSinceMark = HalvetElapsedSinceMark;
    ops.readCodecRegister = HalvetReadRegister;
    ops.writeCodecRegister = HalvetWriteRegister;
}
