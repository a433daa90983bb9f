// The back-end of the USB modems.
#include "hardware/families.h"
#include "hardware/rings.h"
#include "hardware/sample_service.h"
#include "hardware/usb/stream.h"
#include "hardware/usb/usb_codecs.h"

namespace {

using namespace UsbRegister;

constexpr RingLayout RINGS = {.bufferBytes = 8192, .rxRing = 544, .txRing = 3616, .blocks = USB_TRANSFERS};

struct TrafficState {
    UsbTraffic requested, sent;
    int countdown;
    /// Between the start and the stop of the engines.
    bool streamWanted;
};

TrafficState& Traffic(HwContext& hw)
{
    return hw.backEnd.As<TrafficState>();
}

void SendTraffic(HwContext& hw, UsbTraffic traffic)
{
    constexpr UsbAddress DEVICE_STATE{0x7000, 0x10F0};
    Traffic(hw).requested = Traffic(hw).sent = traffic;
    if (hw.usb.bulk)
        UsbWrite(hw, DEVICE_STATE, Raw(traffic));
    else
        UsbSendCommand(hw, static_cast<UsbCommand>(Raw(UsbCommand::FIRST_DEVICE_STATE) + Raw(traffic)));
}

bool StartStreaming(HwContext& hw)
{
    Traffic(hw).streamWanted = true;
    return UsbStartStreaming(hw);
}

// A stream that could not be started, for want of memory among other things, is started again once a second.
void UsbWatchdog(HwContext& hw, int32_t msSinceService)
{
    constexpr int32_t STREAM_RETRY_MS = 1000;
    TrafficState& traffic = Traffic(hw);
    if (traffic.streamWanted && !hw.usb.streaming && hw.powerState == PowerLevel::D0 &&
        msSinceService > STREAM_RETRY_MS) {
        UsbStartStreaming(hw);
        hw.lastServiceTick = DrvTickMs();
    } else if (hw.hwOptions & Option::COMMON_WATCHDOG)
        HwWatchdog(hw, msSinceService);
    else if (traffic.requested != traffic.sent)
        SendTraffic(hw, traffic.requested);
    else if (traffic.sent != UsbTraffic::NONE && --traffic.countdown <= 0)
        SendTraffic(hw, UsbTraffic::NONE);
}

void StopDma(HwContext& hw)
{
    Traffic(hw).streamWanted = false;
    UsbStopStreaming(hw);
    UsbUpdate(hw, CONTROL, 0, RUN_BITS);
    UsbEndTraffic(hw);
}

void ExchangeBlock(HwContext& hw, uint32_t rxOffset, TxOffset txOffset)
{
    Ac97ExchangeBlock(hw, rxOffset, txOffset);
    if (txOffset)
        UsbPackTransmitBlock(hw, *txOffset);
}

// Completions come in bursts, so one service may have to stand for several blocks.
void FeedWhilePulsing(HwContext& hw)
{
    while (HwRingDistance(hw, hw.rxIndex, hw.usb.flow.rxPosition) >= hw.blockBytes) {
        UsbPackTransmitBlock(hw, (hw.rxIndex + hw.txLead) % hw.ringBytes);
        hw.rxIndex = (hw.rxIndex + hw.blockBytes) % hw.ringBytes;
    }
}

void GoOnHook(HwContext& hw)
{
    hw.ops.chipHookSwitch(hw, ON_HOOK);
    hw.offHook = false;
}

uint16_t ReadGpio(HwContext& hw)
{
    return UsbRead(hw, GPIO_STATUS).value_or(0);
}

void WriteGpio(HwContext& hw, uint16_t value)
{
    if (!HwDeferred<WriteGpio>(hw, value))
        UsbWrite(hw, CONTROL, value);
}

bool WaitGpio(HwContext& hw, uint16_t value)
{
    constexpr uint32_t LIMIT_MS = 20;
    return HwAwait(hw, LIMIT_MS, [&] { return ReadGpio(hw) == value; }) || ReadGpio(hw) == value;
}

// A device that does not answer at D1-D3 has gone to sleep already.
bool SetPowerState(HwContext& hw, PowerLevel level)
{
    if (level == PowerLevel::D0)
        UsbForgetFailures(hw);
    if (!UsbRead(hw, SEQUENCER))
        return level != PowerLevel::D0;
    if (level == PowerLevel::D0) {
        if (hw.usb.bulk)
            UsbCheckPatches(hw);
        UsbRewriteRegisters(hw);
        hw.ops.chipPower(hw, level);
        return StartStreaming(hw);
    }
    if (hw.offHook) {
        GoOnHook(hw);
        HwDelayMs(hw, 200);
    }
    StopDma(hw);
    hw.ops.chipPower(hw, level);
    return true;
}

void Shutdown(HwContext& hw)
{
    StopDma(hw);
    HwFreeRings(hw);
    hw.ops.chipShutdown(hw);
}

// The patches are checked here already, because a start of the stream cannot fail the open.
bool UsbInit(HwContext& hw)
{
    constexpr uint16_t IS_BRISELL = Bit(15);
    Traffic(hw) = {};
    if (!UsbStartClocks(hw, CODEC_CLOCK_OFF | SUSPEND_CLOCK) || !UsbCheckPatches(hw))
        return false;
    (UsbReadCodec(hw, UsbCodec::HOOK) & IS_BRISELL ? BrisellInstallOps : SecondUsbSetInstallOps)(hw);
    if (!HwAllocateRings(hw, RINGS, BUS_EXTRA_LEAD_BLOCKS) || !hw.ops.chipInit(hw)) {
        Shutdown(hw);
        return false;
    }
    HwInitSampleDpcs(hw);
    GoOnHook(hw);
    return true;
}

} // namespace

void UsbReportTraffic(HwContext& hw, UsbTraffic traffic, int watchdogCalls)
{
    Traffic(hw).requested = traffic;
    Traffic(hw).countdown = watchdogCalls;
}

void UsbEndTraffic(HwContext& hw)
{
    if (!HwDeferred<UsbEndTraffic>(hw))
        SendTraffic(hw, UsbTraffic::NONE);
}

void UsbInstallOps(HwContext& hw)
{
    HwOps& ops = hw.ops;
    ops.init = UsbInit;
    ops.shutdown = Shutdown;
    ops.startDma = [](HwContext& context) { StartStreaming(context); };
    ops.stopDma = StopDma;
    ops.setPowerState = SetPowerState;
    ops.watchdog = UsbWatchdog;
    ops.interruptCheck = [](HwContext&) { return INTERRUPT_NEEDS_SERVICE; };
    ops.getRxDmaPosition = ops.markPosition = [](HwContext& context) { return context.usb.flow.rxPosition; };
    ops.getTxDmaPosition = [](HwContext& context) { return context.usb.flow.txPosition; };
    ops.elapsedSinceMark = HwElapsedOnRing;
    ops.processSampleBlock = ExchangeBlock;
    ops.feedWhilePulsing = FeedWhilePulsing;
    ops.hookSwitchOff = Ac97GoOffHook;
    ops.hookSwitchOn = GoOnHook;
    ops.readCodecRegister = UsbReadCodec;
    ops.writeCodecRegister = UsbWriteCodec;
    ops.readGpio = ReadGpio;
    ops.writeGpio = WriteGpio;
    ops.waitGpio = WaitGpio;
}
