// The back-end of the Corvane: a PCIe chip with mapped registers and two linear rings.
#include "hardware/chips/corvane_halvet_set.h"
#include "hardware/chips/ring_dma.h"
#include "hardware/families.h"

namespace {

/// The first register of each DMA channel, and the offsets from it.
constexpr uint32_t TX_CHANNEL = 0x10, RX_CHANNEL = 0x30;
constexpr uint32_t ADDRESS_LOW = 0x00, ADDRESS_HIGH = 0x04, CHANNEL_FIRST = 0x08, CHANNEL_SECOND = 0x0C;
constexpr uint32_t RING_LENGTH = 0x10, BLOCK_LENGTH = 0x14, POSITION = 0x1C;
constexpr uint32_t LENGTH_UNIT_BYTES = 8;
constexpr BitField POSITION_BYTES{0, 12};

constexpr uint32_t SAMPLES_PER_INTERRUPT = 0x50;
constexpr uint32_t INTERRUPT_CAUSES = 0x60, INTERRUPT_STATUS = 0x68;
constexpr uint32_t DMA_CONTROL = 0x64;
constexpr uint16_t DMA_RUN = 2;
constexpr uint16_t ALL_BITS = 0xFFFF;

RegisterWindow& Window(HwContext& hw)
{
    return hw.backEnd.As<RegisterWindow>();
}

uint16_t CorvaneReadRegister(HwContext& hw, uint32_t offset)
{
    return offset <= CORVANE_LAST_REGISTER ? Window(hw).Read16(offset) : 0;
}

void CorvaneWriteRegister(HwContext& hw, uint32_t offset, uint16_t value)
{
    if (offset <= CORVANE_LAST_REGISTER)
        Window(hw).Write16(offset, value);
}

void SwitchOn(HwContext& hw)
{
    CorvaneWriteRegister(hw, CORVANE_POWER, CORVANE_STARTING);
    CorvaneWriteRegister(hw, CORVANE_POWER, CORVANE_ON);
}

void CorvaneShutdown(HwContext& hw)
{
    CorvaneWriteRegister(hw, CORVANE_POWER, CORVANE_OFF);
    CorvaneWriteRegister(hw, DMA_CONTROL, 0);
    HwCancelSampleDpcs(hw);
    HwFreeCommonBuffer(hw, hw.dmaBuffer);
    Window(hw).Unmap();
}

bool CorvaneInit(HwContext& hw)
{
    const HwResources::Memory& range = hw.resources.memory[0];
    if (hw.resources.memoryCount == 0 || range.length < CORVANE_LAST_REGISTER + sizeof(uint16_t) ||
        !Window(hw).Map(range.start, range.length))
        return false;
    if (ChipPrepareRings(hw, DEFAULT_RING_BLOCKS)) {
        SwitchOn(hw);
        if (CorvaneHalvetBindChip(hw))
            return true;
    }
    CorvaneShutdown(hw);
    return false;
}

void CorvaneProgramDma(HwContext& hw)
{
    const auto setBoth = [&](uint32_t offset, uint32_t rxValue, uint32_t txValue) {
        CorvaneWriteRegister(hw, RX_CHANNEL + offset, static_cast<uint16_t>(rxValue));
        CorvaneWriteRegister(hw, TX_CHANNEL + offset, static_cast<uint16_t>(txValue));
    };
    hw.rxIndex = hw.lastRxPosition = 0;
    setBoth(RING_LENGTH, hw.ringBytes / LENGTH_UNIT_BYTES, hw.ringBytes / LENGTH_UNIT_BYTES);
    setBoth(BLOCK_LENGTH, hw.blockBytes / LENGTH_UNIT_BYTES, hw.blockBytes / LENGTH_UNIT_BYTES);
    setBoth(ADDRESS_LOW, hw.rxRingPhysical, hw.txRingPhysical);
    setBoth(ADDRESS_HIGH, hw.rxRingPhysical >> 16, hw.txRingPhysical >> 16);
    setBoth(CHANNEL_FIRST, 0, 0);
    setBoth(CHANNEL_SECOND, 0, 0);
    CorvaneWriteRegister(hw, DMA_CONTROL, DMA_RUN);
    CorvaneWriteRegister(hw, SAMPLES_PER_INTERRUPT, BLOCK_SAMPLES);
}

void CorvaneStopDma(HwContext& hw)
{
    ChipGoOnHook(hw);
    CorvaneWriteRegister(hw, SAMPLES_PER_INTERRUPT, 0);
}

uint32_t CorvaneInterruptCheck(HwContext& hw)
{
    const uint16_t status = hw.corvaneInterruptsEnabled ? CorvaneReadRegister(hw, INTERRUPT_STATUS) : 0;
    if (status == 0 || status == ALL_BITS)
        return 0;
    CorvaneWriteRegister(hw, INTERRUPT_STATUS, ALL_BITS);
    CorvaneWriteRegister(hw, INTERRUPT_CAUSES, ALL_BITS);
    return INTERRUPT_NEEDS_SERVICE;
}

uint32_t CorvaneRxPosition(HwContext& hw)
{
    return POSITION_BYTES.Of(CorvaneReadRegister(hw, RX_CHANNEL + POSITION));
}

uint32_t CorvaneTxPosition(HwContext& hw)
{
    return POSITION_BYTES.Of(CorvaneReadRegister(hw, TX_CHANNEL + POSITION));
}

bool CorvaneSetPowerState(HwContext& hw, PowerLevel level)
{
    if (level == PowerLevel::D0) {
        SwitchOn(hw);
        hw.ops.chipPower(hw, level);
        CorvaneProgramDma(hw);
        return true;
    }
    CorvaneWriteRegister(hw, SAMPLES_PER_INTERRUPT, 0);
    const bool wakes = HwWakeOnRingWanted(hw);
    if (wakes)
        hw.ops.chipPower(hw, level);
    CorvaneWriteRegister(hw, CORVANE_POWER, wakes ? CORVANE_WAKE_ARMED : CORVANE_OFF);
    return true;
}

} // namespace

void CorvaneInstallOps(HwContext& hw)
{
    HwOps& ops = hw.ops;
    ops.init = CorvaneInit;
    ops.shutdown = CorvaneShutdown;
    ops.startDma = CorvaneProgramDma;
    ops.stopDma = CorvaneStopDma;
    ops.setPowerState = CorvaneSetPowerState;
    ops.watchdog = HwNoOp;
    ops.interruptCheck = CorvaneInterruptCheck;
    ops.getRxDmaPosition = CorvaneRxPosition;
    ops.getTxDmaPosition = CorvaneTxPosition;
    ops.readCodecRegister = CorvaneReadRegister;
    ops.writeCodecRegister = CorvaneWriteRegister;
}
