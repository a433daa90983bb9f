// The ALi M5451 controller. Two of its wave channels run free through the rings and a timer paces the service, so
// every block begins with a check that the two are still in step.
#include "hardware/ac97/family.h"
#include "hardware/sample_service.h"
#include "hardware/status_handler.h"

namespace {

struct AliState : Ac97State {
    /// Configuration addresses; the first may be 0.
    uint32_t audioFunction, powerFunction, bridgeFunction;
    uint16_t gpioShadow;
    /// The codec's clock runs on hook too. The older ones restart theirs at off-hook, and need a second to settle.
    bool alwaysResync;
    bool offHookWait;
    bool resynced;
    bool resumeRestart;
    /// Keeps the interrupt routine out of the registers from a power-down to the end of the power-up.
    std::atomic<bool> powerBusy;
};

constexpr RingLayout RINGS = {.bufferBytes = 8192, .rxRing = 0, .txRing = 3072, .blocks = 32};

constexpr Register32 CODEC_WRITE{0x40}, CODEC_READ{0x44}, GLOBAL{0x48}, GPIO{0x4C};
constexpr Register32 CHANNEL_START{0x80}, CHANNEL_STOP{0x84}, CHANNEL_AT_END{0x98}, TIMER_CONTROL{0xA0};
constexpr Register32 CHANNEL_INTERRUPTS{0xA4}, MASTER_VOLUME{0xA8}, EVENTS{0xB0}, SAMPLE_CLOCK{0xC8};
constexpr Register32 TIMER_PERIOD{0xD0}, CHANNEL_ENABLE{0xD4};

constexpr uint32_t SECONDARY_CODEC = Bit(7), OURS = Bit(13), AUDIO_OWNS = Bit(14), PORT_BUSY = Bit(15);
constexpr uint32_t MODEM_ENABLE = Bit(20), PRIMARY_READY = Bit(24), SECONDARY_READY = Bit(25);
constexpr uint32_t TIMER_RESTART = Bit(8), TIMER_EVENT = Bit(15), TIMER_ENABLE = Bit(23), GPIO_EVENT = Bit(28);
constexpr uint32_t TIMER_UNITS_PER_MS = 24;

struct Channel {
    uint32_t unit, bit;
};
constexpr Channel TX = {0xA80, Bit(20)}, RX = {0xAA0, Bit(21)};
constexpr Register32 POSITION{0x00}, BUFFER{0x04}, END_AND_STEP{0x08}, MODE{0x10}, ENVELOPE_1{0x14}, ENVELOPE_2{0x18};

// In configuration space.
constexpr Register32 LINK_SETUP{0x44}, POWER_CONTROL{0xE0}, BRIDGE_RESETS{0x7C}, WAKE_EVENTS{0x80};
constexpr Register8 LINK_RESET{0x48};
constexpr uint32_t CONTROLLER_RESET = Bit(18), CONTROLLER_ON = Bit(19), AUDIO_WAKE = Bit(20), MODEM_WAKE = Bit(21);
constexpr uint32_t WAKE_ENABLE = Bit(8), WAKE_SEEN = Bit(15), AC_LINK = Bit(27);

constexpr uint32_t SYNC_TOLERANCE_BYTES = 20;

AliState& Ali(HwContext& hw)
{
    return hw.backEnd.As<AliState>();
}

RegisterBank Ports(HwContext& hw)
{
    return PortBank(hw.ioBase);
}

RegisterBank Registers(HwContext& hw, const Channel& channel)
{
    return MemoryBank(Ali(hw).window).Unit(channel.unit);
}

// The link.

/// Takes the port from the audio driver, sends the command, and gives the port back. Returns the port's data.
uint16_t Transact(HwContext& hw, Register32 name, uint32_t command)
{
    const auto port = Ports(hw)[name];
    uint32_t value = 0;
    const auto awaitIdle = [&] {
        return HwAwait(hw, LINK_TIMEOUT_MS, [&] { return !((value = port.Read()) & PORT_BUSY); });
    };
    awaitIdle();
    HwAwait(hw, LINK_TIMEOUT_MS, [&] {
        value = port.Read();
        if (!(value & (OURS | AUDIO_OWNS)))
            port.Write((value & ~PORT_BUSY) | OURS);
        return (value & (OURS | AUDIO_OWNS)) == OURS;
    });
    awaitIdle();
    port.Write(command | Ali(hw).codecIndex * SECONDARY_CODEC | OURS | PORT_BUSY);
    const uint32_t sentAt = Ports(hw)[SAMPLE_CLOCK].Read();
    HwAwait(hw, LINK_TIMEOUT_MS, [&] { return Ports(hw)[SAMPLE_CLOCK].Read() != sentAt; });
    const bool done = awaitIdle();
    port.Write(value & ~(OURS | AUDIO_OWNS | PORT_BUSY));
    return done ? value >> 16 : 0;
}

void AliWriteCodec(HwContext& hw, uint32_t number, uint16_t value)
{
    Transact(hw, CODEC_WRITE, uint32_t{value} << 16 | number);
}

uint16_t AliReadCodec(HwContext& hw, uint32_t number)
{
    return Transact(hw, CODEC_READ, number);
}

uint16_t AliReadGpio(HwContext& hw)
{
    return AliReadCodec(hw, Ac97::GPIO_STATUS);
}

void AliWriteGpio(HwContext& hw, uint16_t value)
{
    constexpr BitField PINS{16, 16};
    const auto port = Ports(hw)[GPIO];
    HwAwait(hw, LINK_TIMEOUT_MS, [&] { return !port.Has(PORT_BUSY); });
    Ali(hw).gpioShadow = value;
    port.Update(PINS.Mask(), PINS.Placed(value) | PORT_BUSY);
}

void ClearRingPin(HwContext& hw)
{
    AliWriteCodec(hw, Ac97::GPIO_STATUS, Ali(hw).gpioShadow & ~Ac97::PIN_RING);
}

void LatchRings(HwContext& hw)
{
    HwRunSequence(hw, {{Ac97::GPIO_STICKY, Ac97::PIN_RING}, {Ac97::GPIO_WAKE, Ac97::PIN_RING}});
    ClearRingPin(hw);
}

uint8_t AliLineStatus(HwContext& hw)
{
    if (hw.offHook || !Ports(hw)[GPIO].Has(Ali(hw).audioFunction ? Bit(1) : Bit(2)))
        return 0;
    ClearRingPin(hw);
    return 1;
}

bool FindCodec(HwContext& hw)
{
    const auto answers = [&](uint8_t index, uint32_t ready) {
        Ali(hw).codecIndex = index;
        return Ports(hw)[GLOBAL].Has(ready) && Ac97HasLine(hw);
    };
    return answers(0, PRIMARY_READY) || answers(1, SECONDARY_READY);
}

void EnableModemSlots(HwContext& hw)
{
    constexpr uint32_t GPIO_ENABLE = Bit(23), FROM_SECONDARY = 0x2200;
    const HwInterruptsHeld held(hw);
    Ports(hw)[GLOBAL].Set(MODEM_ENABLE | GPIO_ENABLE | (Ali(hw).codecIndex ? FROM_SECONDARY : 0));
}

// The channels.

void SetTimer(HwContext& hw, uint32_t periodMs)
{
    Ports(hw)[TIMER_CONTROL].Set(TIMER_RESTART);
    Ports(hw)[TIMER_PERIOD].Write(periodMs * TIMER_UNITS_PER_MS);
}

/// A tick every millisecond, for dial pulses.
void AliFastTimer(HwContext& hw)
{
    SetTimer(hw, 1);
}

void AliNormalTimer(HwContext& hw)
{
    SetTimer(hw, BLOCK_MS);
}

void ProgramChannel(HwContext& hw, const Channel& channel, uint32_t ring)
{
    constexpr uint32_t LAST_SAMPLE = RINGS.blocks * BLOCK_SAMPLES - 1, UNIT_STEP = 0x1000;
    constexpr uint32_t MONO_16_BIT_LOOP = 0x8000'B000, FLAT_ENVELOPE = 0x3000'0000;
    const RegisterBank registers = Registers(hw, channel);
    registers[BUFFER].Write(ring);
    registers[END_AND_STEP].Write(LAST_SAMPLE << 16 | UNIT_STEP);
    registers[MODE].Write(MONO_16_BIT_LOOP);
    registers[POSITION].Write(0);
    registers[ENVELOPE_1].Write(FLAT_ENVELOPE);
    registers[ENVELOPE_2].Write(FLAT_ENVELOPE);
    Ports(hw)[CHANNEL_ENABLE].Set(channel.bit);
}

void AliRunChannels(HwContext& hw)
{
    hw.rxIndex = 0;
    const HwInterruptsHeld held(hw);
    ProgramChannel(hw, RX, hw.rxRingPhysical);
    ProgramChannel(hw, TX, hw.txRingPhysical);
    Ports(hw)[CHANNEL_START].Write(RX.bit | TX.bit);
    if (hw.hwOptions & Option::POLLED_RINGS)
        return;
    AliNormalTimer(hw);
    Ports(hw)[EVENTS].Set(TIMER_ENABLE);
}

void AliStartDma(HwContext& hw)
{
    Ali(hw).resynced = false;
    AliRunChannels(hw);
}

void AliStopDma(HwContext& hw)
{
    constexpr uint32_t GPIO_INTERRUPT_ENABLE = Bit(3);
    const RegisterBank ports = Ports(hw);
    ports[GPIO].Clear(GPIO_INTERRUPT_ENABLE);
    // The interrupt routine sets the timer going again as it ends.
    const HwInterruptsHeld held(hw);
    ports[EVENTS].Set(TIMER_EVENT);
    ports[EVENTS].Clear(TIMER_ENABLE);
    ports[CHANNEL_INTERRUPTS].Clear(RX.bit | TX.bit);
    ports[CHANNEL_STOP].Write(RX.bit);
    ports[CHANNEL_STOP].Write(TX.bit);
    ports[CHANNEL_ENABLE].Clear(RX.bit | TX.bit);
}

uint32_t PositionOf(HwContext& hw, const Channel& channel)
{
    return (Registers(hw, channel)[POSITION].Read() >> 16) * sizeof(Sample);
}

uint32_t AliGetRxDmaPosition(HwContext& hw)
{
    return PositionOf(hw, RX);
}

uint32_t AliGetTxDmaPosition(HwContext& hw)
{
    return PositionOf(hw, TX);
}

uint32_t AliCheckInterrupt(HwContext& hw)
{
    const RegisterBank ports = Ports(hw);
    const uint32_t events = Ali(hw).powerBusy ? DEVICE_GONE : ports[EVENTS].Read();
    if (events == DEVICE_GONE)
        return 0;
    if (events & TIMER_EVENT) {
        ports[EVENTS].Write(events);
        ports[EVENTS].Clear(TIMER_ENABLE);
    }
    if (events & GPIO_EVENT)
        AliWriteGpio(hw, Ali(hw).gpioShadow & ~Ac97::PIN_RING);
    const uint32_t ended = ports[CHANNEL_AT_END].Read() & (RX.bit | TX.bit);
    for (const Channel& channel : {RX, TX}) {
        if (ended & channel.bit) {
            Registers(hw, channel)[POSITION].Write(0);
            ports[CHANNEL_START].Write(channel.bit);
            ports[CHANNEL_AT_END].Write(channel.bit);
        }
    }
    return events & (TIMER_EVENT | GPIO_EVENT) || ended || hw.hwOptions & Option::POLLED_RINGS ? INTERRUPT_NEEDS_SERVICE
                                                                                               : 0;
}

void AliEndInterrupt(HwContext& hw)
{
    if (hw.hwOptions & Option::POLLED_RINGS)
        return;
    Ports(hw)[TIMER_CONTROL].Set(TIMER_RESTART);
    Ports(hw)[EVENTS].Set(TIMER_ENABLE);
}

bool AliInSync(HwContext& hw)
{
    return !(hw.offHook || Ali(hw).alwaysResync) || hw.pulseRelay || HwSamplePositions(hw).gap <= SYNC_TOLERANCE_BYTES;
}

void AliResync(HwContext& hw)
{
    constexpr uint32_t FIRST_MOVE_MS = 3;
    if (!Ali(hw).alwaysResync && !(AliReadGpio(hw) & Ac97::PIN_OFF_HOOK))
        return;
    const auto moving = [&] { return AliGetRxDmaPosition(hw) != 0 && AliGetTxDmaPosition(hw) != 0; };
    for (const uint32_t pauseMs : {0, 50}) {
        AliStopDma(hw);
        HwDelayMs(hw, pauseMs);
        AliRunChannels(hw);
        if (HwAwait(hw, FIRST_MOVE_MS, moving) && AliInSync(hw))
            break;
    }
    Ali(hw).resynced = true;
}

void AliExchangeBlock(HwContext& hw, uint32_t rxOffset, TxOffset txOffset)
{
    constexpr uint32_t SETTLING_MS = 1000, OVERDUE_MS = 1256;
    AliState& ali = Ali(hw);
    if (std::exchange(ali.resumeRestart, false)) {
        hw.watchdogStopped = false;
        hw.powerState = PowerLevel::D0;
        HwWatchdog(hw, OVERDUE_MS);
    }
    if (ali.offHookWait) {
        if (DrvTickMs() - hw.offHookTick <= SETTLING_MS)
            return;
        ali.offHookWait = false;
    } else if (AliInSync(hw)) {
        return Ac97ExchangeBlock(hw, rxOffset, txOffset);
    } else {
        HwReportCodecStatus(hw, CodecEvent::DMA_DESYNCHRONISED, AliGetRxDmaPosition(hw), AliGetTxDmaPosition(hw));
    }
    AliResync(hw);
}

bool AliCheckResynced(HwContext& hw)
{
    return !hw.pulseRelay && std::exchange(Ali(hw).resynced, false);
}

void AliGoOffHook(HwContext& hw)
{
    if (!hw.offHook && !hw.pulseRelay)
        Ali(hw).offHookWait = !Ali(hw).alwaysResync;
    Ac97GoOffHook(hw);
}

void AliGoOnHook(HwContext& hw)
{
    IntelGoOnHook(hw);
    Ali(hw).offHookWait = false;
}

void AliSetRelays(HwContext& hw, uint32_t value)
{
    HwForwardSetRelays(hw, value);
    if (hw.pulseRelay && static_cast<uint8_t>(value) == 0)
        AliResync(hw);
}

// Power.

void Pulse(HwContext& hw, auto target, uint32_t bits, uint32_t ms)
{
    for (const bool asserted : {true, false}) {
        target.Assign(bits, asserted);
        HwDelayMs(hw, ms);
    }
}

void AliResetAudioFunction(HwContext& hw)
{
    constexpr uint32_t COLD_RESET = Bit(1);
    const RegisterBank audio = ConfigBank(Ali(hw).audioFunction);
    audio[POWER_CONTROL].Clear(WAKE_ENABLE);
    audio[LINK_SETUP].Update(AUDIO_WAKE | MODEM_WAKE, CONTROLLER_ON);
    if (audio[POWER_CONTROL].Has(WAKE_SEEN))
        audio[POWER_CONTROL].Set(WAKE_SEEN);
    ConfigBank(Ali(hw).powerFunction)[WAKE_EVENTS].Clear(AC_LINK);
    Pulse(hw, audio[LINK_SETUP], CONTROLLER_RESET, 10);
    Pulse(hw, audio[LINK_RESET], COLD_RESET, 10);
}

uint32_t WakeSource(HwContext& hw)
{
    return Ali(hw).audioFunction ? AUDIO_WAKE : MODEM_WAKE;
}

void PowerDown(HwContext& hw, PowerLevel level)
{
    AliState& ali = Ali(hw);
    const RegisterBank config = ConfigBank(hw.controllerConfigAddress);
    AliStopDma(hw);
    ali.powerBusy = true;
    Ac97PowerDownCodec(hw, level);
    if (ali.audioFunction)
        Pulse(hw, ConfigBank(ali.bridgeFunction)[BRIDGE_RESETS], AC_LINK, 1);
    config[LINK_SETUP].Assign(WakeSource(hw), !hw.disableWakeOnRing);
    config[POWER_CONTROL].Assign(WAKE_ENABLE, !hw.disableWakeOnRing);
    ConfigBank(ali.powerFunction)[WAKE_EVENTS].Set(AC_LINK);
    ali.resumeRestart |= level == PowerLevel::D3;
}

bool AliSetPowerState(HwContext& hw, PowerLevel level)
{
    if (level != PowerLevel::D0) {
        PowerDown(hw, level);
        return true;
    }
    const RegisterBank config = ConfigBank(hw.controllerConfigAddress);
    const uint32_t setup = config[LINK_SETUP].Read();
    if (Ali(hw).audioFunction) {
        AliResetAudioFunction(hw);
        Ports(hw)[MASTER_VOLUME].Write(0);
    }
    config[LINK_SETUP].Write(setup & ~WakeSource(hw));
    config[POWER_CONTROL].Clear(WAKE_ENABLE);
    ConfigBank(Ali(hw).powerFunction)[WAKE_EVENTS].Clear(AC_LINK);
    EnableModemSlots(hw);
    Ac97PowerUpCodec(hw);
    LatchRings(hw);
    Ali(hw).powerBusy = false;
    AliRunChannels(hw);
    return true;
}

void Release(HwContext& hw)
{
    Ac97Release(hw);
    const HwInterruptsHeld held(hw);
    Ports(hw)[GLOBAL].Clear(MODEM_ENABLE);
}

void AliShutdown(HwContext& hw)
{
    if (hw.codecFlags & CodecFlag::UNMUTE_PHONE)
        Ac97RestorePhone(hw);
    AliStopDma(hw);
    HwCancelSampleDpcs(hw);
    hw.ops.chipShutdown(hw);
    Release(hw);
}

bool FindCompanions(HwContext& hw)
{
    constexpr uint16_t VENDOR = 0x10B9;
    AliState& ali = Ali(hw);
    ali.audioFunction = PciFindDevice(PciId(VENDOR, 0x5451));
    if (!ali.audioFunction && !(hw.controllerConfigAddress = PciFindDevice(PciId(VENDOR, 0x5450))))
        return false;
    ali.powerFunction = PciFindDevice(PciId(VENDOR, 0x7101));
    ali.bridgeFunction = PciFindDevice(PciId(VENDOR, 0x1533));
    return ali.powerFunction && ali.bridgeFunction;
}

bool BindCodec(HwContext& hw)
{
    constexpr uint8_t LAST_OLD_CODEC = 31;
    if (!FindCodec(hw))
        return false;
    if (Ali(hw).audioFunction) {
        const auto setup = ConfigBank(Ali(hw).audioFunction)[LINK_SETUP];
        setup.Set(CONTROLLER_RESET | CONTROLLER_ON);
        HwDelayMs(hw, 1);
        setup.Update(CONTROLLER_RESET, CONTROLLER_ON);
        HwDelayMs(hw, 1);
        Ports(hw)[CHANNEL_INTERRUPTS].Write(UINT32_MAX);
        Ports(hw)[MASTER_VOLUME].Write(0);
    }
    EnableModemSlots(hw);
    Ali(hw).alwaysResync =
        Ac97IsPellask(hw) || static_cast<uint8_t>(AliReadCodec(hw, Ac97::VENDOR_ID_2)) > LAST_OLD_CODEC;
    return Ac97BindChipSet(hw);
}

bool AliInit(HwContext& hw)
{
    Zero(hw.backEnd);
    const HwResources::Memory& memory = hw.resources.memory[0];
    if (!Ac97HasResources(hw, 1, 1) || !FindCompanions(hw) || !Ali(hw).window.Map(memory.start, memory.length))
        return false;
    hw.ioBase = hw.resources.portBase[0];
    if (!BindCodec(hw) || !Ac97AllocateRings(hw, RINGS) ||
        !(HwInitSampleDpcs(hw) || hw.hwOptions & Option::POLLED_RINGS)) {
        Release(hw);
        return false;
    }
    hw.ops.lineStatus = AliLineStatus;
    AliStopDma(hw);
    hw.ops.chipInit(hw);
    LatchRings(hw);
    hw.offHook = true;
    AliGoOnHook(hw);
    if (hw.codecFlags & CodecFlag::UNMUTE_PHONE)
        Ac97UnmutePhone(hw);
    return true;
}

} // namespace

void AliInstallOps(HwContext& hw)
{
    HwOps& ops = hw.ops;
    ops.init = AliInit;
    ops.shutdown = AliShutdown;
    ops.startDma = AliStartDma;
    ops.stopDma = AliStopDma;
    ops.setPowerState = AliSetPowerState;
    ops.interruptCheck = AliCheckInterrupt;
    ops.interruptEnd = AliEndInterrupt;
    ops.getRxDmaPosition = AliGetRxDmaPosition;
    ops.getTxDmaPosition = AliGetTxDmaPosition;
    ops.processSampleBlock = AliExchangeBlock;
    ops.checkDmaSync = AliCheckResynced;
    ops.setRelays = AliSetRelays;
    ops.resetDmaDescriptors = AliFastTimer;
    ops.rebuildDmaRing = AliNormalTimer;
    ops.hookSwitchOff = AliGoOffHook;
    ops.hookSwitchOn = AliGoOnHook;
    ops.readCodecRegister = AliReadCodec;
    ops.writeCodecRegister = AliWriteCodec;
    ops.readGpio = AliReadGpio;
    ops.writeGpio = AliWriteGpio;
}
