// The HD Audio back-end. The controller belongs to the bus driver; the codec's pins travel in the top byte of the
// 32-bit sample frames, so that the hook needs no verb and dial pulses are timed by the codec's own clock.
#include "hardware/hda/hda.h"

#include "hardware/families.h"
#include "hardware/rings.h"
#include "hardware/sample_service.h"

#include <algorithm>

namespace {

constexpr uint32_t PELLASK_1_ID = 0x11C1'1039, PELLASK_2_ID = 0x11C1'1040;
constexpr uint32_t FALBURN_ID = 0x11C1'3026, JARNELL_ID = 0x11C1'3055;

constexpr uint32_t RING_FRAMES = DEFAULT_RING_BLOCKS * BLOCK_SAMPLES, BUFFER_BYTES = RING_FRAMES * sizeof(uint32_t);
constexpr uint32_t DESCRIPTORS = 48, DESCRIPTOR_BYTES = BUFFER_BYTES / DESCRIPTORS;
constexpr int FRAMES_PER_MS = CODEC_RATE_HZ / 1000;

constexpr BitField FRAME_SAMPLE{8, 16}, FRAME_PINS{24, 8};
constexpr uint32_t FRAME_VALID = Bit(31), FRAME_SETS_PINS = Bit(30), FRAME_OFF_HOOK = Bit(24);

// Verbs.

enum Verb : uint32_t {
    WRITE_REGISTER = 0x1'0000,
    SET_FORMAT = 0x2'0000,
    SET_POWER = 0x7'0500,
    SET_STREAM = 0x7'0600,
    RESET_FUNCTION = 0x7'FF00,
    READ_REGISTER = 0x9'0000,
    READ_IDENTITY = 0xF'0000,
};
enum Node : uint32_t { ROOT, MODEM, PELLASK_RENDER, PELLASK_CAPTURE };

/// The codec's response; 0 without one. A verb has to be waited for, so above passive level none is sent.
uint32_t HdaTransferVerb(HwContext& hw, uint32_t node, Verb verb, uint16_t payload = 0)
{
    constexpr BitField CODEC_ADDRESS{28, 4}, NODE{20, 8};
    constexpr uint64_t UNANSWERED = uint64_t{0xF} << 32;
    if (!AtPassiveLevel())
        return 0;
    HdaVerbTransfer transfer{CODEC_ADDRESS.Placed(Hda(hw).codecAddress) | NODE.Placed(node) | verb | payload,
                             UNANSWERED};
    const HdaBusInterface& bus = hw.hdaInterface;
    return NT_SUCCESS(bus.transferCodecVerbs(bus.header.Context, 1, &transfer, nullptr, nullptr)) ? transfer.response
                                                                                                  : 0;
}

uint16_t ReadCodec(HwContext& hw, uint32_t number)
{
    return HdaTransferVerb(hw, number, READ_REGISTER);
}

void WriteCodec(HwContext& hw, uint32_t number, uint16_t value)
{
    HdaTransferVerb(hw, number, WRITE_REGISTER, value);
}

void AssignStream(HwContext& hw, Node node, uint8_t stream)
{
    HdaTransferVerb(hw, node, SET_STREAM, static_cast<uint8_t>(stream << 4));
}

bool IsPellask(HwContext& hw)
{
    return Hda(hw).codecId == PELLASK_1_ID || Hda(hw).codecId == PELLASK_2_ID;
}

// The engines.

uint32_t ReadBusRegister(uint32_t* address)
{
    return address ? READ_REGISTER_ULONG(reinterpret_cast<ULONG*>(address)) : 0;
}

/// Empty while the device is powered down.
std::span<uint32_t> RenderFrames(HwContext& hw)
{
    return {Hda(hw).render.frames, Hda(hw).render.frames ? RING_FRAMES : 0};
}

template <HdaEngine HdaState::*ENGINE>
uint32_t GetDmaPosition(HwContext& hw)
{
    const uint32_t bytes = ReadBusRegister((Hda(hw).*ENGINE).positionRegister);
    return bytes < BUFFER_BYTES ? bytes / 2 : 0;
}

void SetEngines(HwContext& hw, HdaEngineState state)
{
    for (HdaEngine* engine : {&Hda(hw).render, &Hda(hw).capture})
        if (engine->handle)
            hw.hdaInterface.setDmaEngineState(hw.hdaInterface.header.Context, state, 1, &engine->handle);
}

void HdaStartDma(HwContext& hw)
{
    hw.rxIndex = 0;
    SetEngines(hw, HdaEngineState::RUN);
}

template <uint32_t DRAIN_MS = 10>
void HdaStopDma(HwContext& hw)
{
    hw.rxIndex = 0;
    SetEngines(hw, HdaEngineState::STOP);
    HwDelayMs(hw, DRAIN_MS);
    SetEngines(hw, HdaEngineState::RESET);
}

void NTAPI OnEngineInterrupt(void* deviceRecord, uint32_t)
{
    DrvInterruptService(nullptr, deviceRecord);
}

bool AllocateEngines(HwContext& hw)
{
    const HdaBusInterface& bus = hw.hdaInterface;
    HdaState& hda = Hda(hw);
    HdaStreamFormat format{CODEC_RATE_HZ, 24, 32, 1};
    uint16_t converterFormat;
    HANDLE handle;
    if (!NT_SUCCESS(
            bus.allocateCaptureDmaEngine(bus.header.Context, hda.codecAddress, &format, &handle, &converterFormat)))
        return false;
    hda.capture.handle = handle;
    if (!NT_SUCCESS(bus.allocateRenderDmaEngine(bus.header.Context, &format, FALSE, &handle, &converterFormat)))
        return false;
    hda.render.handle = handle;
    return true;
}

bool PrepareEngine(HwContext& hw, HdaEngine& engine, bool interrupts)
{
    const HdaBusInterface& bus = hw.hdaInterface;
    void* buffer;
    HdaBufferDescriptor* list;
    if (!NT_SUCCESS(bus.allocateContiguousDmaBuffer(bus.header.Context, engine.handle, BUFFER_BYTES, &buffer, &list)))
        return false;
    engine.frames = static_cast<uint32_t*>(buffer);
    const uint64_t address = MmGetPhysicalAddress(buffer).QuadPart;
    for (uint32_t i = 0; i < DESCRIPTORS; ++i)
        list[i] = {address + i * DESCRIPTOR_BYTES, DESCRIPTOR_BYTES, interrupts};
    uint32_t fifoBytes;
    return NT_SUCCESS(bus.setupDmaEngineWithBdl(bus.header.Context, engine.handle, BUFFER_BYTES, DESCRIPTORS - 1,
                                                OnEngineInterrupt, hw.deviceRecord, &engine.streamId, &fifoBytes)) &&
           NT_SUCCESS(bus.getLinkPositionRegister(bus.header.Context, engine.handle, &engine.positionRegister)) &&
           engine.positionRegister;
}

void ReleaseEngines(HwContext& hw)
{
    const HdaBusInterface& bus = hw.hdaInterface;
    HwCancelSampleDpcs(hw);
    for (HdaEngine* held : {&Hda(hw).capture, &Hda(hw).render}) {
        const HdaEngine engine = std::exchange(*held, {});
        if (engine.frames)
            bus.freeContiguousDmaBuffer(bus.header.Context, engine.handle);
        if (engine.handle)
            bus.freeDmaEngine(bus.header.Context, engine.handle);
    }
}

bool ConfigureCodec(HwContext& hw)
{
    constexpr uint16_t PELLASK_1_FORMAT = 0x0520, PELLASK_2_FORMAT = 0x0530, PLAIN_FORMAT = 0x0020;
    const HdaState& hda = Hda(hw);
    HdaTransferVerb(hw, ROOT, RESET_FUNCTION);
    if (hda.codecId == PELLASK_1_ID) {
        HdaTransferVerb(hw, MODEM, SET_FORMAT, PELLASK_1_FORMAT);
        AssignStream(hw, MODEM, hda.capture.streamId);
    } else if (hda.codecId == PELLASK_2_ID) {
        HdaTransferVerb(hw, MODEM, SET_FORMAT, PELLASK_2_FORMAT);
        AssignStream(hw, PELLASK_CAPTURE, hda.capture.streamId);
        AssignStream(hw, PELLASK_RENDER, hda.render.streamId);
    }
    const bool ready = hw.ops.chipInit(hw);
    if (!IsPellask(hw))
        HdaTransferVerb(hw, MODEM, SET_FORMAT, PLAIN_FORMAT);
    return ready;
}

bool HdaSetupStreams(HwContext& hw)
{
    HdaState& hda = Hda(hw);
    hw.hdaInterface.getWallClockRegister(hw.hdaInterface.header.Context, &hda.wallClockRegister);
    if (hda.wallClockRegister && AllocateEngines(hw) && PrepareEngine(hw, hda.render, false) &&
        PrepareEngine(hw, hda.capture, true)) {
        std::ranges::fill(RenderFrames(hw), FRAME_VALID);
        hda.gpioOutputs = 0;
        // The interrupt is the bus driver's.
        HwInitSampleDpcs(hw);
        hw.interruptPresent = true;
        if (ConfigureCodec(hw))
            return true;
    }
    ReleaseEngines(hw);
    return false;
}

// Samples and pins.

void HdaProcessSampleBlock(HwContext& hw, uint32_t rxOffset, TxOffset txOffset)
{
    if (!Hda(hw).capture.frames)
        return;
    Sample rx[BLOCK_SAMPLES], tx[BLOCK_SAMPLES]{};
    const uint32_t* received = Hda(hw).capture.frames + rxOffset / sizeof(Sample);
    for (Sample& sample : rx)
        sample = static_cast<Sample>(FRAME_SAMPLE.Of(*received++));
    DrvExchangeSampleBlock(hw, rx, tx);
    if (!txOffset || hw.pulseRelay)
        return;
    uint32_t* frames = Hda(hw).render.frames + *txOffset / sizeof(Sample);
    for (int i = 0; i < BLOCK_SAMPLES; ++i)
        frames[i] = FRAME_SAMPLE.With(frames[i], tx[i]) | FRAME_VALID;
}

void ClearTxBlocks(HwContext& hw, uint32_t firstBlock, uint32_t count)
{
    if (hw.pulseRelay || RenderFrames(hw).empty())
        return;
    for (uint32_t block = firstBlock; block != firstBlock + count; ++block)
        for (uint32_t& frame : RenderFrames(hw).subspan(block % hw.ringBlocks * BLOCK_SAMPLES, BLOCK_SAMPLES))
            frame = (frame & FRAME_PINS.Mask()) | FRAME_VALID;
}

bool HdaCheckDmaSync(HwContext& hw)
{
    constexpr uint32_t TOLERANCE_BYTES = 160;
    return HwRestartIfApart(hw, TOLERANCE_BYTES);
}

// The frames carry only the input pins, which are the low byte.
uint16_t ReadGpio(HwContext& hw)
{
    constexpr uint32_t FRAMES_IN_FLIGHT = 16;
    const uint32_t* frames = Hda(hw).capture.frames;
    if (!frames)
        return 0;
    if (AtPassiveLevel())
        return ReadCodec(hw, HDA_GPIO_STATUS);
    const uint32_t current = hw.ops.getRxDmaPosition(hw) / sizeof(Sample);
    return FRAME_PINS.Of(frames[(current + RING_FRAMES - FRAMES_IN_FLIGHT) % RING_FRAMES]);
}

void WriteGpio(HwContext& hw, uint16_t value)
{
    Hda(hw).gpioOutputs = value;
    for (uint32_t& frame : RenderFrames(hw))
        frame = FRAME_PINS.With(frame, value >> 8) | FRAME_VALID | FRAME_SETS_PINS;
}

void GoOnHook(HwContext& hw)
{
    if (hw.offHook)
        ChipGoOnHook(hw);
}

// Dial pulses. Their edges are marked in the render frames, one pulse ahead.

constexpr int PULSE_LEAD_MS = 5;

int PulsePeriodMs(const HdaState& hda)
{
    return std::max(hda.pulseBreakMs + hda.pulseMakeMs, 1);
}

uint32_t& EdgeFrame(HdaState& hda, int pulse, bool make)
{
    const uint32_t ms = PULSE_LEAD_MS + pulse * PulsePeriodMs(hda) + (make ? hda.pulseBreakMs : 0);
    return hda.render.frames[ms * FRAMES_PER_MS % RING_FRAMES];
}

void MarkPulse(HdaState& hda, int pulse)
{
    EdgeFrame(hda, pulse, false) |= FRAME_VALID | FRAME_SETS_PINS;
    EdgeFrame(hda, pulse, true) |= FRAME_VALID | FRAME_SETS_PINS | FRAME_OFF_HOOK;
}

int WallClockMs(uint32_t from, uint32_t to)
{
    constexpr uint32_t COUNTER_MASK = 0x0FFF'FFFF, COUNTS_PER_MS = 24'000;
    return ((to - from) & COUNTER_MASK) / COUNTS_PER_MS;
}

void HdaNotifyStatus(HwContext& hw, StatusRecord& record)
{
    if (record.Is(Status::DIALLING, DialEvent::PULSE_DIGIT)) {
        Hda(hw).pulsesBeforeLast = record.Get<uint8_t>(2) - 1;
        Hda(hw).pulseMakeMs = record.Get<uint8_t>(3);
        Hda(hw).pulseBreakMs = record.Get<uint8_t>(4);
    }
    Ac97NotifyChip(hw, record);
}

void HdaStartPulseTrain(HwContext& hw)
{
    HdaState& hda = Hda(hw);
    hda.scheduledPulse = 0;
    if (IsPellask(hw) || !hda.render.frames)
        return;
    HdaStopDma<5>(hw);
    std::ranges::fill(RenderFrames(hw), FRAME_VALID);
    MarkPulse(hda, 0);
    HdaStartDma(hw);
    hda.pulseStartClock = hda.lastClock = ReadBusRegister(hda.wallClockRegister);
}

/// Once a pulse's make has been sent, marks the next pulse and wipes this one before the ring comes round to it.
void FollowPulse(HwContext& hw, int pulse)
{
    HdaState& hda = Hda(hw);
    if (pulse < hda.pulsesBeforeLast) {
        if (pulse == hda.scheduledPulse + 1)
            hda.scheduledPulse = pulse;
        else if (pulse != hda.scheduledPulse)
            DrvPost(hw, Message::HARDWARE_FAILURE);
        MarkPulse(hda, pulse + 1);
    }
    EdgeFrame(hda, pulse, false) = EdgeFrame(hda, pulse, true) = FRAME_VALID;
}

uint32_t HdaPulseElapsed(HwContext& hw, uint32_t mark)
{
    constexpr int LONGEST_GAP_MS = 20;
    HdaState& hda = Hda(hw);
    const uint32_t now = ReadBusRegister(hda.wallClockRegister);
    const int ms = WallClockMs(hda.pulseStartClock, now) - PULSE_LEAD_MS;
    if (hda.render.frames && ms % PulsePeriodMs(hda) > hda.pulseBreakMs)
        FollowPulse(hw, ms / PulsePeriodMs(hda));
    if (WallClockMs(std::exchange(hda.lastClock, now), now) > LONGEST_GAP_MS)
        DrvPost(hw, Message::HARDWARE_FAILURE);
    return HwElapsedOnRing(hw, mark);
}

// Life and power.

void HdaWatchdog(HwContext& hw, int32_t msSinceService)
{
    if (Hda(hw).chipWatchdogHook && !(hw.hwOptions & Option::COMMON_WATCHDOG))
        Hda(hw).chipWatchdogHook(hw);
    HwWatchdog(hw, msSinceService);
}

void PowerDown(HwContext& hw, PowerLevel level)
{
    constexpr uint16_t CONVERTERS_OFF = 0x0C80, LINK_OFF = 0x1000;
    if (hw.offHook) {
        ChipGoOnHook(hw);
        hw.offHook = false;
        HwDelayMs(hw, 200);
    }
    HdaStopDma(hw);
    if (HwWakeOnRingWanted(hw))
        hw.ops.chipPower(hw, level);
    if (IsPellask(hw)) {
        HdaSetCodecPower(hw, PowerLevel::D3);
    } else {
        CodecRegister(hw, HDA_LINE_POWER).Set(CONVERTERS_OFF);
        WriteCodec(hw, HDA_MODEM_MISC, LINK_OFF);
    }
    const CoreLock noServiceRuns(hw);
    ReleaseEngines(hw);
}

bool HdaSetDevicePowerState(HwContext& hw, PowerLevel level)
{
    if (level != PowerLevel::D0) {
        PowerDown(hw, level);
        return true;
    }
    HdaSetCodecPower(hw, level);
    HwDelayMs(hw, 5);
    if (!Hda(hw).render.handle && !HdaSetupStreams(hw))
        return false;
    HwDelayMs(hw, 5);
    hw.ops.configureCountry(hw, hw.countryCode);
    HdaStartDma(hw);
    return true;
}

void HdaShutdown(HwContext& hw)
{
    hw.ops.chipShutdown(hw);
    if (IsPellask(hw)) {
        AssignStream(hw, PELLASK_RENDER, 0);
        AssignStream(hw, PELLASK_CAPTURE, 0);
        HdaSetCodecPower(hw, PowerLevel::D3);
    }
    ReleaseEngines(hw);
}

bool BindChipSet(HwContext& hw)
{
    if (IsPellask(hw)) {
        HdaSetCodecPower(hw, PowerLevel::D0);
        PellaskInstallOps(hw);
        hw.chipMode = CHIP_MODE_PELLASK;
    } else if (Hda(hw).codecId == FALBURN_ID) {
        FalburnInstallOps(hw);
    } else if (Hda(hw).codecId == JARNELL_ID) {
        JarnellHdaInstallOps(hw);
    } else {
        XfaceSetNoticeFlags(hw, NoticeFlags::CODEC_FAILED);
        return false;
    }
    return true;
}

bool HdaInit(HwContext& hw)
{
    const HdaBusInterface& bus = hw.hdaInterface;
    if (!bus.transferCodecVerbs)
        return false;
    HdaState& hda = Hda(hw);
    uint8_t firstNode;
    bus.getResourceInformation(bus.header.Context, &hda.codecAddress, &firstNode);
    hda.codecId = HdaTransferVerb(hw, ROOT, READ_IDENTITY);
    hda.chipWatchdogHook = nullptr;
    HwSetRingGeometry(hw, DEFAULT_RING_BLOCKS, BUS_EXTRA_LEAD_BLOCKS);
    return BindChipSet(hw) && HdaSetupStreams(hw);
}

} // namespace

void HdaSetCodecPower(HwContext& hw, PowerLevel level)
{
    HdaTransferVerb(hw, MODEM, SET_POWER, Raw(level));
}

void HdaInstallOps(HwContext& hw)
{
    HwOps& ops = hw.ops;
    ops.init = HdaInit;
    ops.shutdown = HdaShutdown;
    ops.startDma = HdaStartDma;
    ops.stopDma = HdaStopDma;
    ops.setPowerState = HdaSetDevicePowerState;
    ops.watchdog = HdaWatchdog;
    ops.interruptCheck = [](HwContext&) { return INTERRUPT_NEEDS_SERVICE; };
    ops.getRxDmaPosition = ops.markPosition = GetDmaPosition<&HdaState::capture>;
    ops.getTxDmaPosition = GetDmaPosition<&HdaState::render>;
    ops.processSampleBlock = HdaProcessSampleBlock;
    ops.clearTxBlocks = ClearTxBlocks;
    ops.checkDmaSync = HdaCheckDmaSync;
    ops.setRelays = HwForwardSetRelays;
    ops.resetDmaDescriptors = HdaStartPulseTrain;
    ops.rebuildDmaRing = HwRejoinRing;
    ops.elapsedSinceMark = HdaPulseElapsed;
    ops.hookSwitchOn = GoOnHook;
    ops.notifyStatus = HdaNotifyStatus;
    ops.readCodecRegister = ReadCodec;
    ops.writeCodecRegister = WriteCodec;
    ops.readGpio = ReadGpio;
    ops.writeGpio = WriteGpio;
    ops.waitGpio = HwSucceed;
}
