// The Intel ICH, AMD 8111, nVidia nForce and SiS 7013 controllers: start-up, interrupts and power.
#include "hardware/ac97/ich_link.h"
#include "hardware/sample_service.h"

#include <algorithm>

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

// The loudspeaker needs the audio codec's PHONE input open, whatever the settings say.
void AmdSelectLinePath(HwContext& hw, uint8_t speaker, uint32_t level)
{
    if (speaker && Ich(hw).audioPresent)
        Ac97UnmutePhone(hw);
    hw.ops.codecLinePath(hw, speaker, level);
}

/// Acknowledges what the global status shows, and claims the interrupt if any of it was the modem's.
uint32_t Acknowledge(HwContext& hw, uint32_t status, bool modemDownSilences)
{
    const auto global = IchGlobalStatus(hw);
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
    if (status & MODEM_DOWN && modemDownSilences)
        return 0;
    return status & (GPIO_CHANGED | RX_INTERRUPT | TX_INTERRUPT | PRIMARY_RESUMED | SECONDARY_RESUMED)
               ? INTERRUPT_NEEDS_SERVICE
               : 0;
}

uint32_t IntelCheckInterrupt(HwContext& hw)
{
    const uint32_t status = IchGlobalStatus(hw).Read();
    return status == DEVICE_GONE ? 0 : Acknowledge(hw, status, true);
}

// Each interrupt is a millisecond's tick while the line is pulse dialled.
uint32_t NvidiaCheckInterrupt(HwContext& hw)
{
    const uint32_t status = IchGlobalStatus(hw).Read();
    if (status == DEVICE_GONE)
        return 0;
    ++Ich(hw).interruptCount;
    return Acknowledge(hw, status, true);
}

uint32_t SisCheckInterrupt(HwContext& hw)
{
    const uint32_t status = IchGlobalStatus(hw).Read();
    return status == DEVICE_GONE ? 0 : Acknowledge(hw, status, false);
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

bool LinkRuns(HwContext& hw)
{
    return IchGlobalControl(hw).Has(LINK_RUNNING);
}

// An audio driver may reset the link behind the modem's back.
void IntelWatchdog(HwContext& hw, int32_t msSinceService)
{
    if (!(hw.hwOptions & Option::COMMON_WATCHDOG) && hw.watchdogStopped && hw.powerState == PowerLevel::D0 &&
        !LinkRuns(hw)) {
        IchResetLink(hw);
        hw.ops.chipInit(hw);
    }
    HwWatchdog(hw, msSinceService);
}

void NvidiaWatchdog(HwContext& hw, int32_t msSinceService)
{
    if (!(hw.hwOptions & Option::COMMON_WATCHDOG))
        NvidiaFlushHeldWrite(hw);
    IntelWatchdog(hw, msSinceService);
}

void Halt(HwContext& hw)
{
    hw.ops.stopDma(hw);
    HwCancelSampleDpcs(hw);
}

void RestorePhoneInput(HwContext& hw)
{
    // A failed start has not touched it.
    if (hw.interruptPresent && ManagesPhoneInput(hw))
        Ac97RestorePhone(hw);
}

void IntelShutdown(HwContext& hw)
{
    hw.ops.selectLinePath(hw, 0, 0);
    Halt(hw);
    if (LinkRuns(hw))
        hw.ops.chipShutdown(hw);
    Ac97Release(hw);
}

// Without an audio controller nobody else needs the link, which goes into cold reset.
void AmdShutdown(HwContext& hw)
{
    hw.ops.selectLinePath(hw, 0, 0);
    RestorePhoneInput(hw);
    Halt(hw);
    if (LinkRuns(hw)) {
        hw.ops.chipShutdown(hw);
        if (!Ich(hw).audioPresent)
            IchGlobalControl(hw).Clear(LINK_RUNNING);
    }
    Ac97Release(hw);
}

void NvidiaShutdown(HwContext& hw)
{
    hw.ops.selectLinePath(hw, 0, 0);
    RestorePhoneInput(hw);
    Halt(hw);
    hw.ops.chipShutdown(hw);
    Ac97Release(hw);
}

void SisShutdown(HwContext& hw)
{
    SisSetLinkSemaphore(hw, false);
    RestorePhoneInput(hw);
    Halt(hw);
    hw.ops.chipShutdown(hw);
    Ac97Release(hw);
}

/// Everything of a start that the four members share, up to the line going on hook. A failure after the rings exist
/// shuts the member down.
bool IchOpen(HwContext& hw)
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
    Ich(hw).audioPresent = hw.codecType != SIS && IntelAudioPresent(hw);
    if (!ListEngineOpen(hw)) {
        hw.ops.shutdown(hw);
        return false;
    }
    hw.ops.chipInit(hw);
    // Nothing is known of the hook until it has been opened once.
    hw.offHook = true;
    IntelGoOnHook(hw);
    return true;
}

bool IntelInit(HwContext& hw)
{
    if (!IchOpen(hw))
        return false;
    hw.ops.selectLinePath = Ac97SelectCodecLinePath;
    return true;
}

/// The end of the start of the members whose modem shares its link with an audio codec.
bool ShareLinkWithAudio(HwContext& hw)
{
    if (ManagesPhoneInput(hw))
        Ac97UnmutePhone(hw);
    hw.ops.selectLinePath = AmdSelectLinePath;
    return true;
}

bool AmdInit(HwContext& hw)
{
    return IchOpen(hw) && ShareLinkWithAudio(hw);
}

// Some nForce chips drive the line's pins from the audio function's copy of them.
bool NvidiaInit(HwContext& hw)
{
    if (NvidiaMirrorsGpio(hw))
        hw.ops.writeGpio = NvidiaWriteGpioMirrored;
    return IchOpen(hw) && ShareLinkWithAudio(hw);
}

// The SiS's selectLinePath stays the chip set's own.
bool SisInit(HwContext& hw)
{
    if (!IchOpen(hw))
        return false;
    if (hw.codecFlags & CodecFlag::UNMUTE_PHONE)
        Ac97UnmutePhone(hw);
    SisSetLinkSemaphore(hw, true);
    return true;
}

// The SiS has no watchdog of its own: it only wakes a chip that waits for an application.
void SisWatchdog(HwContext& hw, int32_t)
{
    HwWakeChipOnRequest(hw);
}

struct Member {
    CodecType type;
    bool (*init)(HwContext&);
    void (*shutdown)(HwContext&);
    uint32_t (*interruptCheck)(HwContext&);
    bool (*setPowerState)(HwContext&, PowerLevel);
    void (*watchdog)(HwContext&, int32_t);
};

constexpr Member MEMBERS[] = {
    {INTEL, IntelInit, IntelShutdown, IntelCheckInterrupt, IntelSetPowerState, IntelWatchdog},
    {AMD, AmdInit, AmdShutdown, IntelCheckInterrupt, IntelSetPowerState, IntelWatchdog},
    {NVIDIA, NvidiaInit, NvidiaShutdown, NvidiaCheckInterrupt, IntelSetPowerState, NvidiaWatchdog},
    {SIS, SisInit, SisShutdown, SisCheckInterrupt, SisSetPowerState, SisWatchdog},
};

} // namespace

void IchInstallOps(HwContext& hw)
{
    ListEngineInstallOps(hw);
    IchLinkInstallOps(hw);
    const Member& member = *std::ranges::find(MEMBERS, hw.codecType, &Member::type);
    HwOps& ops = hw.ops;
    ops.init = member.init;
    ops.shutdown = member.shutdown;
    ops.interruptCheck = member.interruptCheck;
    ops.setPowerState = member.setPowerState;
    ops.watchdog = member.watchdog;
    if (hw.codecType == NVIDIA) {
        ops.markPosition = [](HwContext& context) { return Ich(context).interruptCount.load(); };
        ops.elapsedSinceMark = [](HwContext& context, uint32_t mark) {
            return (Ich(context).interruptCount - mark) * 1000;
        };
    }
}
