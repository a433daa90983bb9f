// The Intel ICH, AMD 8111, nVidia nForce and SiS 7013 controllers: start-up, interrupts and power.
#include "hardware/ac97/ich_link.h"
#include "hardware/sample_service.h"

namespace {

using enum CodecType;
using namespace IchControl;
using namespace IchStatus;

/// Whether the modem may have to open the audio codec's PHONE input itself.
bool ReachesAudioCodec(HwContext& hw)
{
    return hw.codecType == SIS || (hw.codecType != INTEL && Ich(hw).audioPresent);
}

bool ManagesPhoneInput(HwContext& hw)
{
    return hw.codecFlags & CodecFlag::UNMUTE_PHONE && ReachesAudioCodec(hw);
}

void SelectLinePath(HwContext& hw, uint8_t speaker, uint32_t level)
{
    if (speaker && hw.codecType != SIS && ReachesAudioCodec(hw))
        Ac97UnmutePhone(hw);
    hw.ops.codecLinePath(hw, speaker, level);
}

uint32_t IntelCheckInterrupt(HwContext& hw)
{
    const auto global = IchGlobalStatus(hw);
    const uint32_t status = global.Read();
    if (status == DEVICE_GONE)
        return 0;
    ++Ich(hw).interruptCount;
    for (const uint32_t resumed : {PRIMARY_RESUMED, SECONDARY_RESUMED})
        if (status & resumed)
            global.Write(status);
    if (status & GPIO_CHANGED) {
        CodecRegister(hw, Ac97::GPIO_STATUS).Write(hw.ops.readGpio(hw) & ~Ac97::PIN_RING);
        global.Write(status);
    }
    if (status & RX_INTERRUPT)
        ListEngineAcknowledge(hw, Direction::RECEIVE);
    if (status & TX_INTERRUPT)
        ListEngineAcknowledge(hw, Direction::TRANSMIT);
    if (status & MODEM_DOWN && hw.codecType != SIS)
        return 0;
    return status & (GPIO_CHANGED | RX_INTERRUPT | TX_INTERRUPT | PRIMARY_RESUMED | SECONDARY_RESUMED)
               ? INTERRUPT_NEEDS_SERVICE
               : 0;
}

void IntelLinkPowerDown(HwContext& hw, bool fully)
{
    const bool audioNeedsLink = Ich(hw).audioPresent && IntelAudioPresent(hw) && !IchGlobalStatus(hw).Has(AUDIO_DOWN) &&
                                !(hw.codecFlags & CodecFlag::ALWAYS_DEEPEST_POWER_DOWN);
    if (audioNeedsLink)
        return;
    if (fully || !Ich(hw).audioPresent)
        IchGlobalControl(hw).Clear(LINK_RUNNING);
    else
        IchGlobalControl(hw).Set(LINK_SHUT_OFF);
}

/// With the engines stopped.
void IntelApplyPowerState(HwContext& hw, PowerLevel level)
{
    const auto status = IchGlobalStatus(hw);
    if (level == PowerLevel::D0) {
        IchResetLink(hw);
        Ac97PowerUpCodec(hw);
        return status.Clear(MODEM_DOWN);
    }
    const bool audioDown = status.Has(AUDIO_DOWN);
    if (level != PowerLevel::D3 && !audioDown && !(hw.codecFlags & CodecFlag::ALWAYS_DEEPEST_POWER_DOWN)) {
        Ac97DozeCodec(hw, level);
        return status.Set(GPIO_CHANGED);
    }
    status.Set(MODEM_DOWN);
    Ac97PowerDownCodec(hw, PowerLevel::D3);
    IntelLinkPowerDown(hw, level == PowerLevel::D3 || (audioDown && hw.codecType != NVIDIA));
}

bool IntelSetPowerState(HwContext& hw, PowerLevel level)
{
    if (level != PowerLevel::D0)
        Ac97Quiesce(hw);
    IntelApplyPowerState(hw, level);
    if (level == PowerLevel::D0)
        hw.ops.startDma(hw);
    return true;
}

bool SisSetPowerState(HwContext& hw, PowerLevel level)
{
    if (level == PowerLevel::D0) {
        IchResetLink(hw);
        Ac97PowerUpCodec(hw);
        SisSetLinkSemaphore(hw, true);
        hw.ops.startDma(hw);
        return true;
    }
    hw.ops.stopDma(hw);
    Ac97PowerDownCodec(hw, level);
    const bool releases = hw.hwOptions & Option::RELEASE_LINK_AT_POWER_DOWN;
    if (!releases || !SisSetLinkSemaphore(hw, false)) {
        const OtherCodecScope audio(hw);
        CodecRegister(hw, Ac97::POWER_DOWN).Write(Ac97::LINK_OFF);
    }
    if (!releases)
        SisSetLinkSemaphore(hw, true);
    return true;
}

// An audio driver may reset the link behind the modem's back.
void IntelWatchdog(HwContext& hw, int32_t msSinceService)
{
    if (!(hw.hwOptions & Option::COMMON_WATCHDOG)) {
        NvidiaFlushHeldWrite(hw);
        if (hw.watchdogStopped && hw.powerState == PowerLevel::D0 && !IchGlobalControl(hw).Has(LINK_RUNNING)) {
            IchResetLink(hw);
            hw.ops.chipInit(hw);
        }
    }
    HwWatchdog(hw, msSinceService);
}

void IntelShutdown(HwContext& hw)
{
    if (hw.codecType == SIS)
        SisSetLinkSemaphore(hw, false);
    else
        hw.ops.selectLinePath(hw, 0, 0);
    // A failed start has not touched the PHONE input.
    if (hw.interruptPresent && ManagesPhoneInput(hw))
        Ac97RestorePhone(hw);
    hw.ops.stopDma(hw);
    HwCancelSampleDpcs(hw);
    if (hw.codecType == NVIDIA || hw.codecType == SIS || IchGlobalControl(hw).Has(LINK_RUNNING)) {
        hw.ops.chipShutdown(hw);
        if (hw.codecType == AMD && !Ich(hw).audioPresent)
            IchGlobalControl(hw).Clear(LINK_RUNNING);
    }
    Ac97Release(hw);
}

bool IntelInit(HwContext& hw)
{
    constexpr uint32_t CODEC_READY_MS = 50;
    if (!Ac97HasResources(hw, 2, 0))
        return false;
    hw.ioBase = hw.resources.portBase[1];
    IchResetLink(hw);
    if (hw.codecType != SIS)
        HwDelayMs(hw, CODEC_READY_MS);
    if (!IchSelectCodec(hw) || !Ac97BindChipSet(hw))
        return false;
    hw.ops.selectLinePath = SelectLinePath;
    Ich(hw).audioPresent = hw.codecType != SIS && IntelAudioPresent(hw);
    if (!ListEngineOpen(hw)) {
        IntelShutdown(hw);
        return false;
    }
    hw.ops.chipInit(hw);
    // Nothing is known of the hook until it has been opened once.
    hw.offHook = true;
    Ac97GoOnHook(hw);
    if (ManagesPhoneInput(hw))
        Ac97UnmutePhone(hw);
    if (hw.codecType == SIS)
        SisSetLinkSemaphore(hw, true);
    return true;
}

} // namespace

void IchInstallOps(HwContext& hw)
{
    ListEngineInstallOps(hw);
    IchLinkInstallOps(hw);
    HwOps& ops = hw.ops;
    ops.init = IntelInit;
    ops.shutdown = IntelShutdown;
    ops.interruptCheck = IntelCheckInterrupt;
    ops.setPowerState = IntelSetPowerState;
    ops.watchdog = IntelWatchdog;
    if (hw.codecType == SIS) {
        ops.setPowerState = SisSetPowerState;
        ops.watchdog = [](HwContext& context, int32_t) { HwWakeChipOnRequest(context); };
    } else if (hw.codecType == NVIDIA) {
        ops.markPosition = [](HwContext& context) { return Ich(context).interruptCount.load(); };
        ops.elapsedSinceMark = [](HwContext& context, uint32_t mark) {
            return (Ich(context).interruptCount - mark) * 1000;
        };
    }
}
