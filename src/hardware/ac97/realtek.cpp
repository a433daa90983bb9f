// The Realtek controller: Intel's DMA engines behind one port range, with a command port to the codec.
#include "hardware/ac97/list_engine.h"
#include "hardware/sample_service.h"

namespace {

constexpr Register16 GLOBAL_CONTROL{0x20}, CODEC_COMMAND{0x22}, CODEC_DATA{0x24}, GPIO_OUT{0x26}, GPIO_IN{0x28};
constexpr Register16 INTERRUPT_STATUS{0x2A};
constexpr Register32 WIDE_INTERRUPT_STATUS{0x2A};
constexpr uint32_t LINK_RUNNING = Bit(1), WARM_RESET = Bit(2), LINK_SHUT_OFF = Bit(3), WAKE_ENABLE = Bit(5);
constexpr BitField CODEC_INDEX{0, 7};
constexpr uint32_t CODEC_READ = Bit(7), GPIO_BUSY = Bit(9), DATA_VALID = Bit(12), CODEC_READY = Bit(14),
                   CODEC_BUSY = Bit(15);

// In configuration space.
constexpr Register16 POWER_CONTROL{0x4C};
constexpr uint32_t WAKE_SEEN = Bit(15), ARMED_IN_D3 = 0x83;

constexpr uint32_t TIMEOUT_MS = 50;

RegisterBank Ports(HwContext& hw)
{
    return PortBank(hw.ioBase);
}

void AwaitCommandPort(HwContext& hw, uint32_t mask, uint32_t value)
{
    HwAwait(hw, TIMEOUT_MS, [&] { return (Ports(hw)[CODEC_COMMAND].Read() & mask) == value; });
}

void RealtekWaitCodecReady(HwContext& hw)
{
    AwaitCommandPort(hw, CODEC_READY | CODEC_BUSY, CODEC_READY);
}

void RealtekWriteCodec(HwContext& hw, uint32_t number, uint16_t value)
{
    RealtekWaitCodecReady(hw);
    const uint32_t command = Ports(hw)[CODEC_COMMAND].Read();
    Ports(hw)[CODEC_DATA].Write(value);
    Ports(hw)[CODEC_COMMAND].Write(CODEC_INDEX.With(command & ~CODEC_READ, number));
}

uint16_t RealtekReadCodec(HwContext& hw, uint32_t number)
{
    RealtekWaitCodecReady(hw);
    Ports(hw)[CODEC_COMMAND].Write(CODEC_INDEX.Placed(number) | CODEC_READ);
    AwaitCommandPort(hw, DATA_VALID, DATA_VALID);
    return Ports(hw)[CODEC_DATA].Read();
}

uint16_t RealtekReadGpio(HwContext& hw)
{
    return Ports(hw)[GPIO_IN].Read();
}

void RealtekWriteGpio(HwContext& hw, uint16_t value)
{
    RealtekWaitCodecReady(hw);
    AwaitCommandPort(hw, GPIO_BUSY, 0);
    Ports(hw)[GPIO_OUT].Write(value);
}

bool RealtekWaitGpio(HwContext& hw, uint16_t value)
{
    return HwAwait(hw, TIMEOUT_MS, [&] { return RealtekReadGpio(hw) == value; });
}

void RealtekResetLink(HwContext& hw)
{
    const auto control = Ports(hw)[GLOBAL_CONTROL];
    uint32_t value = control.Read();
    if (value & LINK_SHUT_OFF)
        control.Write(value &= ~LINK_SHUT_OFF);
    const uint32_t reset = value & LINK_RUNNING ? WARM_RESET : LINK_RUNNING;
    control.Write(value | reset);
    HwAwait(hw, TIMEOUT_MS, [&] { return !control.Has(reset); });
    if (reset == LINK_RUNNING)
        HwDelayMs(hw, TIMEOUT_MS);
}

uint32_t RealtekCheckInterrupt(HwContext& hw)
{
    constexpr uint32_t CAUSES = 0x3FF;
    const uint32_t status = Ports(hw)[INTERRUPT_STATUS].Read();
    if (status == UINT16_MAX)
        return 0;
    for (uint32_t cause = 1; cause & CAUSES; cause <<= 1)
        if (status & cause)
            cause <= UINT8_MAX ? Ports(hw)[INTERRUPT_STATUS].Write(cause)
                               : Ports(hw)[WIDE_INTERRUPT_STATUS].Write(cause);
    return status & CAUSES ? INTERRUPT_NEEDS_SERVICE : 0;
}

bool RealtekSetPowerState(HwContext& hw, PowerLevel level)
{
    constexpr uint32_t GPIO_CHANGED = Bit(0);
    const auto power = ConfigBank(hw.controllerConfigAddress)[POWER_CONTROL];
    if (level == PowerLevel::D0) {
        if (power.Has(WAKE_SEEN))
            power.Set(WAKE_SEEN);
        RealtekResetLink(hw);
        Ac97PowerUpCodec(hw);
        hw.ops.startDma(hw);
        return true;
    }
    Ac97Quiesce(hw);
    if (level != PowerLevel::D3 && !(hw.codecFlags & CodecFlag::ALWAYS_DEEPEST_POWER_DOWN)) {
        Ac97DozeCodec(hw, level);
        Ports(hw)[WIDE_INTERRUPT_STATUS].Set(GPIO_CHANGED);
        return true;
    }
    Ac97PowerDownCodec(hw, PowerLevel::D3);
    Ports(hw)[GLOBAL_CONTROL].Write(LINK_SHUT_OFF | WAKE_ENABLE);
    power.Set(ARMED_IN_D3);
    return true;
}

void RealtekWatchdog(HwContext& hw, int32_t msSinceService)
{
    if (!(hw.hwOptions & Option::COMMON_WATCHDOG) && hw.watchdogStopped && hw.powerState == PowerLevel::D0 &&
        !Ports(hw)[GLOBAL_CONTROL].Has(LINK_RUNNING)) {
        RealtekResetLink(hw);
        hw.ops.chipInit(hw);
    }
    HwWatchdog(hw, msSinceService);
}

void RealtekShutdown(HwContext& hw)
{
    hw.ops.selectLinePath(hw, 0, 0);
    hw.ops.stopDma(hw);
    HwCancelSampleDpcs(hw);
    hw.ops.chipShutdown(hw);
    Ac97Release(hw);
}

bool RealtekInit(HwContext& hw)
{
    if (!Ac97HasResources(hw, 1, 0))
        return false;
    hw.ioBase = hw.resources.portBase[0];
    RealtekResetLink(hw);
    HwDelayMs(hw, TIMEOUT_MS);
    if (!Ac97BindChipSet(hw))
        return false;
    if (!ListEngineOpen(hw)) {
        RealtekShutdown(hw);
        return false;
    }
    hw.ops.chipInit(hw);
    hw.offHook = true;
    IntelGoOnHook(hw);
    hw.ops.callerIdCircuitOff(hw);
    return true;
}

} // namespace

void RealtekInstallOps(HwContext& hw)
{
    ListEngineInstallOps(hw);
    HwOps& ops = hw.ops;
    ops.init = RealtekInit;
    ops.shutdown = RealtekShutdown;
    ops.interruptCheck = RealtekCheckInterrupt;
    ops.setPowerState = RealtekSetPowerState;
    ops.watchdog = RealtekWatchdog;
    ops.readCodecRegister = RealtekReadCodec;
    ops.writeCodecRegister = RealtekWriteCodec;
    ops.readGpio = RealtekReadGpio;
    ops.writeGpio = RealtekWriteGpio;
    ops.waitGpio = RealtekWaitGpio;
}
