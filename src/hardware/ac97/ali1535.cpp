// The ALi M1535+ controller: Intel's DMA engines in memory space, with the codec chosen in configuration space.
#include "hardware/ac97/list_engine.h"

namespace {

constexpr Register32 LINK_CONTROL{0x00}, LINK_STATUS{0x04}, INTERFACE_CONTROL{0x10}, INTERRUPT_STATUS{0x18};
constexpr Register32 CODEC_COMMAND{0x20}, CODEC_DATA{0x24}, GPIO_OUT{0x28}, GPIO_IN{0x2C}, PORT_STATUS{0x38};
constexpr uint32_t WARM_RESET = Bit(0), COLD_RESET = Bit(1), CONTROLLER_RESET = Bit(31);
constexpr uint32_t LINK_CLOCK_RUNNING = Bit(1), STOP_LINK_CLOCK = Bit(25);
constexpr uint32_t COMMAND_READY = Bit(0), DATA_READY = Bit(1), GPIO_READY = Bit(2), COMMAND_SENT = Bit(3);
constexpr BitField CODEC_INDEX{16, 7}, GPIO_PINS{4, 16};
constexpr uint32_t CODEC_READ = Bit(23);

// In configuration space.
constexpr Register8 LINK_PARKING{0x12}, POWER_STATE_BYTE{0x44}, LINK_SETUP{0x48}, WAKE_SETUP{0x54},
    EARLY_LINK_SETUP{0x58};
constexpr Register16 POWER_CONTROL{0x44};
constexpr uint32_t PARKED = Bit(7), STATE_D3 = 0x3, WAKE_ENABLE = Bit(8), WAKE_SEEN = Bit(15);
constexpr BitField COMMAND_CODEC{0, 2}, WAKE_CODEC{6, 2}, WAKE_SOURCE{4, 2};
constexpr uint32_t AUDIO_USES_LINK = Bit(2), MODEM_USES_LINK = Bit(3), WAKE_ON_LINK = Bit(7);

RegisterBank Registers(HwContext& hw)
{
    return MemoryBank(Ac97Link(hw).window);
}

RegisterBank Config(HwContext& hw)
{
    return ConfigBank(hw.controllerConfigAddress);
}

bool IsEarlyChip(HwContext& hw)
{
    return hw.backEnd.As<ListEngineState>().countsUp;
}

bool AwaitPort(HwContext& hw, uint32_t bits)
{
    return HwAwait(hw, LINK_TIMEOUT_MS, [&] { return Registers(hw)[PORT_STATUS].HasAll(bits); });
}

bool AwaitClear(HwContext& hw, Register32 name, uint32_t bits)
{
    return HwAwait(hw, LINK_TIMEOUT_MS, [&] { return !Registers(hw)[name].Has(bits); });
}

bool SendCommand(HwContext& hw, uint32_t command)
{
    if (!AwaitPort(hw, COMMAND_READY))
        return false;
    Registers(hw)[CODEC_COMMAND].Write(command);
    return AwaitPort(hw, COMMAND_SENT);
}

void Ali1535WriteCodec(HwContext& hw, uint32_t number, uint16_t value)
{
    SendCommand(hw, CODEC_INDEX.Placed(number) | value);
}

uint16_t Ali1535ReadCodec(HwContext& hw, uint32_t number)
{
    const bool answered = SendCommand(hw, CODEC_INDEX.Placed(number) | CODEC_READ) && AwaitPort(hw, DATA_READY);
    return answered ? Registers(hw)[CODEC_DATA].Read() : 0;
}

uint16_t Ali1535ReadGpio(HwContext& hw)
{
    return GPIO_PINS.Of(Registers(hw)[GPIO_IN].Read());
}

void Ali1535WriteGpio(HwContext& hw, uint16_t value)
{
    AwaitPort(hw, GPIO_READY);
    Registers(hw)[GPIO_OUT].Write(GPIO_PINS.Placed(value));
    AwaitPort(hw, GPIO_READY | COMMAND_SENT);
}

bool Ali1535ColdReset(HwContext& hw)
{
    if (!IsEarlyChip(hw)) {
        HwDelayMs(hw, 1);
        Config(hw)[LINK_SETUP].Set(MODEM_USES_LINK);
    }
    Registers(hw)[LINK_CONTROL].Write(CONTROLLER_RESET);
    HwDelayMs(hw, 5);
    return AwaitClear(hw, LINK_CONTROL, CONTROLLER_RESET);
}

void StopLinkClock(HwContext& hw)
{
    Registers(hw)[INTERFACE_CONTROL].Set(STOP_LINK_CLOCK);
    AwaitClear(hw, LINK_STATUS, LINK_CLOCK_RUNNING);
}

void Ali1535ResetLink(HwContext& hw, uint32_t reset)
{
    const uint32_t control = Registers(hw)[LINK_CONTROL].Read() & ~(WARM_RESET | COLD_RESET);
    if (reset == COLD_RESET)
        StopLinkClock(hw);
    Registers(hw)[LINK_CONTROL].Write(control | reset);
    if (reset == COLD_RESET)
        HwDelayMs(hw, 50);
    AwaitClear(hw, LINK_CONTROL, WARM_RESET | COLD_RESET);
}

void Ali1535SelectCodec(HwContext& hw, uint8_t index)
{
    Config(hw)[LINK_SETUP].Update(COMMAND_CODEC.Mask(), COMMAND_CODEC.Placed(index));
    HwDelayMs(hw, 1);
    Config(hw)[WAKE_SETUP].Update(WAKE_CODEC.Mask(), WAKE_CODEC.Placed(index));
}

bool FindCodec(HwContext& hw)
{
    constexpr int PASSES = 2;
    const auto answers = [&](uint8_t index) {
        Ali1535SelectCodec(hw, Ac97Link(hw).codecIndex = index);
        return Ac97KnownVendor(hw);
    };
    if (Ac97IsPellask(hw))
        return true;
    for (int pass = 0; pass < PASSES; ++pass) {
        if (answers(1) && Ac97HasLine(hw))
            return true;
        if (answers(0))
            return Ac97IsPlainModem(hw);
    }
    return false;
}

uint32_t Ali1535CheckInterrupt(HwContext& hw)
{
    constexpr uint32_t CAUSES = 0x1F0;
    const uint32_t status = Registers(hw)[INTERRUPT_STATUS].Read();
    if (status == DEVICE_GONE)
        return 0;
    for (uint32_t pending = status & CAUSES; pending != 0; pending &= pending - 1)
        Registers(hw)[INTERRUPT_STATUS].Write(pending & -pending);
    const bool received = ListEngineAcknowledge(hw, Direction::RECEIVE);
    const bool sent = ListEngineAcknowledge(hw, Direction::TRANSMIT);
    return status & CAUSES || received || sent ? INTERRUPT_NEEDS_SERVICE : 0;
}

void PowerDownPrimaryCodec(HwContext& hw)
{
    Ali1535SelectCodec(hw, 0);
    HwDelayMs(hw, 1);
    const uint16_t others = IsEarlyChip(hw) ? 0 : CodecRegister(hw, Ac97::POWER_DOWN).Read();
    HwDelayMs(hw, 1);
    CodecRegister(hw, Ac97::POWER_DOWN).Write(others | Ac97::LINK_OFF);
    HwDelayMs(hw, 1);
    Ali1535SelectCodec(hw, Ac97Link(hw).codecIndex);
}

bool AudioFunctionEnabled()
{
    constexpr uint32_t MEMORY_DECODING = Bit(1);
    const uint32_t audio = PciFindDevice(PciId(0x10B9, 0x5451));
    return audio != 0 && ConfigBank(audio)[PCI_COMMAND_STATUS].Has(MEMORY_DECODING);
}

void Ali1535PrepareWakeOnRing(HwContext& hw)
{
    using namespace Ac97;
    static constexpr RegisterStep WATCH_FOR_RINGS[] = {
        {GPIO_POLARITY, WAKE_POLARITY},
        {GPIO_STICKY, PIN_RING},
        {GPIO_WAKE, PIN_RING},
        {GPIO_STATUS, 0},
        {0x5C, 0xF010},
        {MODEM_POWER, ANALOGUE_OFF, 1},
        {MODEM_MISC, LINK_OFF, 1},
    };
    const RegisterBank config = Config(hw);
    HwRunSequence(hw, WATCH_FOR_RINGS);
    if (!IsEarlyChip(hw)) {
        config[LINK_SETUP].Clear(MODEM_USES_LINK);
        if (!config[LINK_SETUP].Has(AUDIO_USES_LINK)) {
            PowerDownPrimaryCodec(hw);
            StopLinkClock(hw);
            config[LINK_PARKING].Set(PARKED);
        }
    } else if (!AudioFunctionEnabled()) {
        PowerDownPrimaryCodec(hw);
        config[EARLY_LINK_SETUP].Clear(MODEM_USES_LINK);
    }
    config[POWER_CONTROL].Set(WAKE_ENABLE | WAKE_SEEN);
    config[LINK_SETUP].Set(WAKE_ON_LINK);
    config[WAKE_SETUP].Update(WAKE_SOURCE.Mask(), WAKE_SOURCE.Placed(1));
    config[POWER_STATE_BYTE].Set(STATE_D3);
}

void Ali1535PowerUp(HwContext& hw)
{
    const RegisterBank config = Config(hw);
    HwDelayMs(hw, 1);
    config[POWER_STATE_BYTE].Clear(STATE_D3);
    config[LINK_SETUP].Clear(WAKE_ON_LINK);
    HwDelayMs(hw, 1);
    config[POWER_CONTROL].Update(WAKE_ENABLE, WAKE_SEEN);
    HwDelayMs(hw, 2);
    if (IsEarlyChip(hw)) {
        Ali1535ResetLink(hw, WARM_RESET);
        config[EARLY_LINK_SETUP].Set(MODEM_USES_LINK);
    } else {
        HwDelayMs(hw, 1);
        config[LINK_SETUP].Set(MODEM_USES_LINK);
        HwDelayMs(hw, 1);
        Ali1535ResetLink(hw, config[LINK_SETUP].Has(AUDIO_USES_LINK) ? WARM_RESET : COLD_RESET);
    }
    HwDelayMs(hw, 1);
    hw.ops.chipInit(hw);
}

bool Ali1535SetPowerState(HwContext& hw, PowerLevel level)
{
    if (level == PowerLevel::D0) {
        Ali1535PowerUp(hw);
        hw.ops.startDma(hw);
        return true;
    }
    Ac97Quiesce(hw);
    if (HwWakeOnRingWanted(hw))
        Ali1535PrepareWakeOnRing(hw);
    return true;
}

void Ali1535Shutdown(HwContext& hw)
{
    hw.ops.stopDma(hw);
    HwCancelSampleDpcs(hw);
    hw.ops.chipShutdown(hw);
    Ac97Release(hw);
}

bool Ali1535Init(HwContext& hw)
{
    auto& state = hw.backEnd.As<ListEngineState>();
    if (!Ac97HasResources(hw, 0, 1) || !state.window.Map(hw.resources.memory[0].start, hw.resources.memory[0].length))
        return false;
    state.countsUp = Config(hw)[PCI_REVISION].Read() == 0;
    if (!Ali1535ColdReset(hw) || !FindCodec(hw) || !Ac97BindChipSet(hw)) {
        Ac97Release(hw);
        return false;
    }
    if (!ListEngineOpen(hw)) {
        Ali1535Shutdown(hw);
        return false;
    }
    hw.ops.chipInit(hw);
    IntelGoOnHook(hw);
    return true;
}

} // namespace

void Ali1535InstallOps(HwContext& hw)
{
    ListEngineInstallOps(hw);
    HwOps& ops = hw.ops;
    ops.init = Ali1535Init;
    ops.shutdown = Ali1535Shutdown;
    ops.interruptCheck = Ali1535CheckInterrupt;
    ops.setPowerState = Ali1535SetPowerState;
    ops.readCodecRegister = Ali1535ReadCodec;
    ops.writeCodecRegister = Ali1535WriteCodec;
    ops.readGpio = Ali1535ReadGpio;
    ops.writeGpio = Ali1535WriteGpio;
}
