// The back-end of the Tolmere group: three PCI controllers with a DSP, and one of three line sides behind them.
#include "hardware/chips/ring_dma.h"
#include "hardware/chips/tolmere_dsp.h"
#include "hardware/families.h"
#include "hardware/rings.h"

namespace {

using enum ChipReg;

/// The chip's rings are half a page.
constexpr uint32_t RING_BLOCKS = FOLDED_RING_BLOCKS / 2;

constexpr Register32 TX_ADDRESS{0x10}, RX_ADDRESS{0x18};
constexpr Register8 TX_MODE{0x14}, RX_MODE{0x1C};
constexpr Register16 TX_BLOCK{0x16}, RX_BLOCK{0x1E};
constexpr Register16 DMA_CONTROL{0x30}, DMA_STATUS{0x32}, DMA_ACKNOWLEDGE{0x3C}, DMA_INTERRUPTS{0x3E};
constexpr Register8 DMA_POWER{0x37};
constexpr uint16_t RECEIVING = Bit(4), CHANNELS_RUN = 0x0116, CHANNEL_BITS = 0x0776, CHANNELS_BUSY = 0x000F;
constexpr uint8_t CHIP_INTERRUPT = Bit(0), BLOCK_INTERRUPT = Bit(3), ALL = 0xFF;

constexpr uint8_t LINE_EVENT = Bit(1), DSP_EVENT = Bit(3);
constexpr uint8_t STREAMS_RUN = 0xC0, WAKE_ENABLE = Bit(1), POWERED_DOWN = 0x1D;

RegisterBank Dma(HwContext& hw)
{
    return PortBank(hw.ioBase);
}

bool IsRevision2(HwContext& hw)
{
    return Tolmere(hw).chipRevision == 2;
}

bool HasLineSide(HwContext& hw, LineVariant variant)
{
    return Tolmere(hw).lineVariant == variant;
}

// The interrupt routine writes both back at its end.
void EnableDmaInterrupts(HwContext& hw, uint8_t causes)
{
    const InterruptLock::Guard guard(hw.interruptLock);
    Dma(hw)[DMA_INTERRUPTS].Write(Tolmere(hw).dmaInterruptEnable = causes);
}

void MaskChipInterrupts(HwContext& hw, uint8_t mask)
{
    const InterruptLock::Guard guard(hw.interruptLock);
    IndexedRegister(hw, INTERRUPTS).Write(Tolmere(hw).chipInterruptMask = mask);
}

// The engines.

void TellDspOfDma(HwContext& hw, bool running)
{
    TolmereWriteDspRam(hw, IsRevision2(hw) ? 0x2802 : 0x0162, running);
}

void TolmereStartDma(HwContext& hw)
{
    constexpr uint16_t RING_MODE = 7;
    const RegisterBank dma = Dma(hw);
    hw.rxIndex = Tolmere(hw).rxPosition = 0;
    TolmereWriteIndexed(hw, {{DMA_RUN, 3}, {DMA_SETUP, 0xCF}});
    dma[DMA_CONTROL].Write(CHANNELS_RUN);
    dma[RX_MODE].Write(RING_MODE);
    dma[TX_MODE].Write(RING_MODE);
    dma[RX_BLOCK].Write(BLOCK_SAMPLES - 1);
    dma[TX_BLOCK].Write(BLOCK_SAMPLES - 1);
    dma[RX_ADDRESS].Write(hw.rxRingPhysical);
    dma[TX_ADDRESS].Write(hw.txRingPhysical);
    TellDspOfDma(hw, true);
    MaskChipInterrupts(hw, ALL);
    EnableDmaInterrupts(hw, BLOCK_INTERRUPT);
    IndexedRegister(hw, DMA_RUN).Set(STREAMS_RUN);
    IndexedRegister(hw, STREAM_HOLD).Write(0);
    hw.ops.chipExtra(hw);
}

void TolmereHaltDma(HwContext& hw)
{
    constexpr uint16_t STREAM_BUFFER = 0x0188, SILENCE[9]{};
    constexpr uint32_t LIMIT_MS = 200;
    TellDspOfDma(hw, false);
    if (!IsRevision2(hw))
        TolmereWriteDspWords(hw, STREAM_BUFFER, SILENCE);
    IndexedRegister(hw, DMA_RUN).Clear(STREAMS_RUN);
    Dma(hw)[DMA_CONTROL].Clear(CHANNEL_BITS);
    HwAwait(hw, LIMIT_MS, [&] { return !Dma(hw)[DMA_STATUS].Has(CHANNELS_BUSY); });
    EnableDmaInterrupts(hw, 0);
    Dma(hw)[DMA_ACKNOWLEDGE].Write(ALL);
}

uint32_t TolmereRxPosition(HwContext& hw)
{
    uint32_t& position = Tolmere(hw).rxPosition;
    if (Dma(hw)[DMA_CONTROL].Has(RECEIVING))
        position = ChipUnfoldPosition(hw, position, Dma(hw)[RX_ADDRESS].Read());
    return position;
}

// A ring is three line events; the Grenmoor makes one of it.
void OnLineEvent(HwContext& hw)
{
    constexpr uint8_t GRENMOOR_ARMED = 0x01, GRENMOOR_ACKNOWLEDGE = 0x21;
    TolmereState& state = Tolmere(hw);
    const bool grenmoor = HasLineSide(hw, LineVariant::GRENMOOR);
    if (hw.samplesAsleep && !HasLineSide(hw, LineVariant::SI3034))
        IndexedRegister(hw, POWER).Write(POWERED_DOWN);
    const bool rings = ++state.lineEventCount >= (grenmoor ? 1 : 3);
    if (grenmoor)
        IndexedRegister(hw, LINE_EVENTS).Write(rings ? GRENMOOR_ACKNOWLEDGE : GRENMOOR_ARMED);
    if (rings) {
        state.lineEventCount = 0;
        state.idle.wakeRequested = true;
        state.chipInterruptMask |= LINE_EVENT;
    } else {
        IndexedRegister(hw, DSP_STATUS).Write(ALL);
        state.chipInterruptMask &= ~LINE_EVENT;
    }
}

void Acknowledge(HwContext& hw, uint8_t chipCauses, uint8_t dmaCauses)
{
    const RegisterBank dma = Dma(hw);
    dma[DMA_ACKNOWLEDGE].Write(Bit(8) | CHIP_INTERRUPT);
    IndexedRegister(hw, INTERRUPTS).Write(ALL);
    for (const uint8_t cause : {0x08, 0x04, 0x10, 0x02, 0x01})
        if (dmaCauses & cause)
            dma[DMA_ACKNOWLEDGE].Write(cause);
    if (chipCauses & LINE_EVENT)
        OnLineEvent(hw);
    if (chipCauses & DSP_EVENT)
        IndexedRegister(hw, DSP_STATUS).Write(DSP_RESULT_READY);
    dma[DMA_INTERRUPTS].Write(0);
    dma[DMA_ACKNOWLEDGE].Write(CHIP_INTERRUPT);
    MaskChipInterrupts(hw, Tolmere(hw).chipInterruptMask);
}

uint32_t TolmereInterruptCheck(HwContext& hw)
{
    const TolmereState& state = Tolmere(hw);
    if (state.initInProgress)
        return 0;
    const uint8_t port = state.lastIndexPort, index = state.lastIndex;
    const uint8_t chipCauses = IndexedRegister(hw, INTERRUPTS).Read(), dmaCauses = Dma(hw)[DMA_INTERRUPTS].Read();
    const bool ours = (chipCauses | dmaCauses) != 0 && (chipCauses & dmaCauses) != ALL;
    if (ours)
        Acknowledge(hw, chipCauses, dmaCauses);
    TolmereSelectIndex(hw, port, index);
    if (ours)
        EnableDmaInterrupts(hw, state.dmaInterruptEnable);
    return ours ? INTERRUPT_NEEDS_SERVICE : 0;
}

// The line.

uint8_t TolmereRingStatus(HwContext& hw)
{
    constexpr uint8_t RINGING = 32;
    if (hw.samplesAsleep)
        return 0;
    const uint8_t word = TolmereReadDspRam(hw, IsRevision2(hw) ? 58 : 14);
    if (const uint8_t last = std::exchange(Tolmere(hw).lastRingWord, word); (last | word) == RINGING && last != word)
        Tolmere(hw).idle.Restart();
    return word == RINGING;
}

void TolmereGoOnHook(HwContext& hw)
{
    if (hw.pulseRelay || !hw.offHook)
        return;
    ChipGoOnHook(hw);
    Tolmere(hw).manualOffHook = false;
    Tolmere(hw).idle.Restart();
}

// The DSP counts in units of 0.9 ms, and takes ten pulses as 0.
void PulseDigit(HwContext& hw, uint8_t count, uint8_t makeMs, uint8_t breakMs)
{
    constexpr uint16_t PAUSE = 50;
    const auto units = [](int ms) -> uint16_t { return ms * 10 / 9; };
    const uint16_t timing[] = {units(makeMs), units(breakMs), PAUSE};
    HwForwardSetRelays(hw, 1);
    TolmereWriteDspWords(hw, IsRevision2(hw) ? 0x19 : 5, timing);
    TolmereDspCall(hw, IsRevision2(hw) ? 0xE80A : IsRevision3(hw) << 8 | 6, count == 10 ? 0 : count, 0);
}

void TolmereNotifyStatus(HwContext& hw, StatusRecord& record)
{
    constexpr int32_t CALL_TIME_LIMIT = 14, DEFAULT_LOWEST_RING_HZ = 15, LONGEST_CALL_TIME = 0x7F;
    TolmereState& state = Tolmere(hw);
    if (record.Is(Status::DIALLING, DialEvent::COMPLETED)) {
        HwForwardSetRelays(hw, 0);
    } else if (record.Is(Status::DIALLING, DialEvent::PULSE_DIGIT) && record.Get<uint8_t>(2) != 0) {
        PulseDigit(hw, record.Get<uint8_t>(2), record.Get<uint8_t>(3), record.Get<uint8_t>(4));
    } else if (record.Is(Status::LAPM, CALL_TIME_LIMIT)) {
        state.callTimeLeft = record.Get(2) * 3 / 2 & LONGEST_CALL_TIME;
    } else if (record.code == Status::MANUAL_OFF_HOOK) {
        state.manualOffHook = true;
    } else if (record.code == PULSE_ENGINE_QUERY) {
        record.Set(1, PULSE_ENGINE_QUERY);
    } else if (record.Is(Status::LINE_REQUEST, LineRequest::RING_FREQUENCIES)) {
        state.lowestRingHz = record.Get(2) != 0 ? record.Get(2) : DEFAULT_LOWEST_RING_HZ;
        state.highestRingHz = record.Get(3);
    }
    Ac97NotifyChip(hw, record);
}

// Power.

bool TolmerePowerCheck(HwContext& hw)
{
    constexpr uint8_t NOT_UP = Bit(6);
    constexpr int ATTEMPTS = 2;
    TolmereWriteIndexed(hw, {{POWER, 0x1E, 5}, {POWER, 0x08, 1}});
    Dma(hw)[DMA_POWER].Write(0x44);
    Dma(hw)[DMA_CONTROL].Write(1);
    Dma(hw)[DMA_ACKNOWLEDGE].Write(ALL);
    EnableDmaInterrupts(hw, 0);
    for (int attempt = 0; attempt < ATTEMPTS; ++attempt) {
        TolmereDspReset(hw);
        if (!IndexedRegister(hw, POWER).Has(NOT_UP))
            return true;
    }
    return false;
}

void LetGrenmoorSleep(HwContext& hw)
{
    if (HasLineSide(hw, LineVariant::GRENMOOR))
        TolmereWriteIndexed(hw, {{LINE_EVENTS, 1}, {LINE_POWER, 0x80}});
}

void StopLineSide(HwContext& hw, bool armed)
{
    TolmereHaltDma(hw);
    Tolmere(hw).lineEventCount = 0;
    hw.samplesAsleep = true;
    TolmereWriteIndexed(hw, {{CODEC_CLOCK, 0}, {SERIAL_PINS, 0}, {PIN_DIRECTION, 0}});
    LetGrenmoorSleep(hw);
    if (!armed)
        return;
    IndexedRegister(hw, DSP_STATUS).Write(ALL);
    MaskChipInterrupts(hw, ALL & ~LINE_EVENT);
    EnableDmaInterrupts(hw, CHIP_INTERRUPT);
}

template <bool ARMED>
void TolmereSleep(HwContext& hw)
{
    StopLineSide(hw, ARMED);
    for (const DspCommand command : {DspCommand::STOP_LINE_SIDE, DspCommand::STOP_CODEC, DspCommand::HALT})
        TolmereDspRequest(hw, command);
    if (!HasLineSide(hw, LineVariant::SI3034))
        IndexedRegister(hw, POWER).Write(POWERED_DOWN);
}

// Revision 2 watches for rings with a program of its own, and without that image does not watch.
void TolmereDeepSleep(HwContext& hw)
{
    constexpr uint8_t SLEEP_CLOCKS = 0xE6;
    // Words of the DSP's memory: on revision 2 the sleep mode word and the vector through which the DSP enters the
    // sleep image, on the older revisions the word that keeps the ring watch running in their built-in program.
    constexpr uint16_t SLEEP_MODE = 0x1FF0, SLEEP_VECTOR = 0x0F20, RING_WATCH = 0x0148;
    constexpr uint16_t SLEEP_MODE_ENTERED = 0xFF81, SLEEP_IMAGE_ENTRY = 0xCE60, RING_WATCH_ON = 16;
    constexpr int REVISION_3_SHIFT = 8;
    StopLineSide(hw, true);
    TolmereDspReset(hw);
    IndexedRegister(hw, SLEEP_CLOCK).Write(SLEEP_CLOCKS);
    if (IsRevision2(hw))
        TolmereWriteDspRam(hw, SLEEP_MODE, SLEEP_MODE_ENTERED);
    Dma(hw)[DMA_INTERRUPTS].Write(0);
    const bool programLoaded = IsRevision2(hw) && TolmereLoadImages(hw, Firmware::DSP_SLEEP, ReadBack::NO);
    TolmereWriteIndexed(hw, {{DSP_STATUS, ALL}, {WAKE_CONTROL, WAKE_ENABLE}, {DSP_STATUS, ALL}});
    LetGrenmoorSleep(hw);
    if (programLoaded)
        TolmereWriteDspRam(hw, SLEEP_VECTOR, SLEEP_IMAGE_ENTRY);
    else if (!IsRevision2(hw))
        TolmereWriteDspRam(hw, RING_WATCH, IsRevision3(hw) << REVISION_3_SHIFT | RING_WATCH_ON);
    Tolmere(hw).chipInterruptMask = ALL;
}

void Wake(HwContext& hw)
{
    if (TolmerePowerCheck(hw))
        hw.ops.chipInit(hw);
    TolmereStartDma(hw);
    hw.ops.configureCountry(hw, hw.countryCode);
    Tolmere(hw).idle.MarkAwake(hw);
}

void TolmereWatchdog(HwContext& hw, int32_t)
{
    constexpr uint32_t NEVER_IDLE_FLAG = Bit(28);
    TolmereState& state = Tolmere(hw);
    if (hw.offHook && state.callTimeLeft != 0 && --state.callTimeLeft == 0)
        DrvPost(hw, Message::END_CALL);
    const bool staysAwake = hw.codecFlags & NEVER_IDLE_FLAG || HasLineSide(hw, LineVariant::SI3034);
    state.idle.Watch(hw, staysAwake ? nullptr : TolmereSleep<true>, Wake);
}

void TolmereStopDma(HwContext& hw)
{
    TolmereGoOnHook(hw);
    if (hw.samplesAsleep)
        Wake(hw);
    TolmereSleep<false>(hw);
}

bool TolmereSetPowerState(HwContext& hw, PowerLevel level)
{
    if (level != PowerLevel::D0) {
        if (hw.samplesAsleep)
            Wake(hw);
        TolmereDeepSleep(hw);
        return true;
    }
    IndexedRegister(hw, WAKE_CONTROL).Clear(WAKE_ENABLE);
    Wake(hw);
    if (HasLineSide(hw, LineVariant::GRENMOOR)) {
        ChipGoOffHook(hw);
        TolmereGoOnHook(hw);
    }
    return true;
}

// Start-up.

bool IsSi3034(HwContext& hw)
{
    constexpr uint8_t SERIAL_IN = Bit(5);
    constexpr int READINGS = 12, ENOUGH = 10;
    IndexedRegister(hw, SERIAL_PINS).Clear(SERIAL_IN);
    int high = 0;
    for (int reading = 0; reading < READINGS; ++reading)
        high += IndexedRegister(hw, SERIAL_DATA).Has(SERIAL_IN);
    return high >= ENOUGH;
}

/// Nothing when no line side answers.
std::optional<LineVariant> TolmereSelectDaa(HwContext& hw)
{
    constexpr uint8_t PROBE = 0x26, ANSWERED = 2, GRENMOOR_MARK = Bit(7);
    constexpr int PROBES = 10;
    TolmereWriteIndexed(hw, {{LINE_POWER, 0}, {LINE_EVENTS, 0}});
    const bool hasRelays = !IndexedRegister(hw, PINS).Has(OVERCURRENT_PIN);
    if (IsSi3034(hw))
        return LineVariant::SI3034;
    int grenmoorLead = 0;
    std::optional<bool> lastWasGrenmoor;
    for (int probe = 0; probe < PROBES; ++probe) {
        TolmereDspRequest(hw, DspCommand::EXECUTE, PROBE);
        HwDelayMs(hw, 2);
        if (IndexedRegister(hw, MAILBOX_5).Read() != ANSWERED)
            continue;
        lastWasGrenmoor = IndexedRegister(hw, MAILBOX_4).Has(GRENMOOR_MARK);
        grenmoorLead += *lastWasGrenmoor ? 1 : -1;
    }
    if (!lastWasGrenmoor)
        return std::nullopt;
    if (grenmoorLead > 1 || (grenmoorLead >= -1 && *lastWasGrenmoor))
        return LineVariant::GRENMOOR;
    return hasRelays ? LineVariant::TOLMERE_WITH_RELAYS : LineVariant::TOLMERE;
}

std::optional<LineVariant> FindLineSide(HwContext& hw)
{
    constexpr uint8_t CHIP_MODES[] = {0, 4, 3, 4, 6};
    const auto found = [&](uint16_t device) {
        return (hw.controllerConfigAddress = PciFindDevice(PciId(0x11C1, device))) != 0;
    };
    if (found(0x048F))
        return LineVariant::TOLMERE;
    if (found(0x048E))
        return LineVariant::TOLMERE_WITH_RELAYS;
    const auto variant = found(0x048C) ? TolmereSelectDaa(hw) : std::nullopt;
    if (variant)
        hw.chipMode = CHIP_MODES[Raw(*variant)];
    return variant;
}

bool BindChipSet(HwContext& hw)
{
    TolmereState& state = Tolmere(hw);
    const auto variant = FindLineSide(hw);
    if (!variant)
        return false;
    state.lineVariant = *variant;
    state.chipRevision = ConfigBank(hw.controllerConfigAddress)[PCI_REVISION].Read();
    hw.ops.chipExtra = hw.ops.chipShutdown = HwNoOp;
    hw.ops.chipSetRelays = HwNoOp;
    hw.ops.setDaaMode = [](HwContext& context, uint32_t mode) { Tolmere(context).daaModeBits = mode; };
    if (variant == LineVariant::GRENMOOR)
        GrenmoorInstallOps(hw);
    else if (variant == LineVariant::SI3034 && !IsRevision3(hw))
        Si3034InstallOps(hw);
    else
        TolmereSetInstallOps(hw);
    return true;
}

void Release(HwContext& hw)
{
    constexpr uint8_t CLOCKS_OFF = 0x30;
    HwCancelSampleDpcs(hw);
    IndexedRegister(hw, SHUTDOWN).Write(0x0F);
    IndexedRegister(hw, CLOCK_GATES).Set(CLOCKS_OFF);
    Dma(hw)[DMA_ACKNOWLEDGE].Write(Bit(8) | ALL);
    EnableDmaInterrupts(hw, 0);
    HwFreeRings(hw);
}

void TolmereShutdown(HwContext& hw)
{
    hw.ops.chipShutdown(hw);
    Release(hw);
}

bool TolmereInit(HwContext& hw)
{
    if (hw.resources.portCount < 2 || hw.resources.interruptCount == 0)
        return false;
    TolmereState& state = Tolmere(hw);
    hw.ioBase = hw.resources.portBase[1];
    state.callTimeLeft = 0;
    state.manualOffHook = false;
    state.initInProgress = true;
    const bool ready =
        ChipPrepareRings(hw, RING_BLOCKS) && TolmerePowerCheck(hw) && BindChipSet(hw) && hw.ops.chipInit(hw);
    state.initInProgress = false;
    state.idle.MarkAwake(hw);
    if (!ready)
        Release(hw);
    return ready;
}

} // namespace

void TolmereInstallOps(HwContext& hw)
{
    HwOps& ops = hw.ops;
    ops.init = TolmereInit;
    ops.shutdown = TolmereShutdown;
    ops.startDma = TolmereStartDma;
    ops.stopDma = TolmereStopDma;
    ops.setPowerState = TolmereSetPowerState;
    ops.watchdog = TolmereWatchdog;
    ops.interruptCheck = TolmereInterruptCheck;
    ops.getRxDmaPosition = ops.getTxDmaPosition = ops.markPosition = TolmereRxPosition;
    ops.elapsedSinceMark = HwElapsedOnRing;
    ops.processSampleBlock = ChipExchangeFoldedBlock;
    ops.clearTxBlocks = ChipClearFoldedBlocks;
    ops.rebuildDmaRing = HwRejoinRing;
    ops.hookSwitchOn = TolmereGoOnHook;
    ops.lineStatus = TolmereRingStatus;
    ops.notifyStatus = TolmereNotifyStatus;
}
