// What the nine AC'97 controllers have in common.
#include "hardware/ac97/family.h"

#include "hardware/families.h"

using namespace Ac97;

void Ac97InstallOps(HwContext& hw)
{
    HwOps& ops = hw.ops;
    ops.hookSwitchOff = Ac97GoOffHook;
    ops.hookSwitchOn = IntelGoOnHook;
    ops.setRelays = IntelSetRelays;
    ops.waitGpio = IntelWaitGpio;
    ops.markPosition = IntelMarkPosition;
    ops.elapsedSinceMark = HwElapsedOnRing;
    switch (hw.codecType) {
    case CodecType::REALTEK: return RealtekInstallOps(hw);
    case CodecType::ALI_1535P: return Ali1535InstallOps(hw);
    case CodecType::VIA: return ViaInstallOps(hw);
    case CodecType::ATI: return AtiInstallOps(hw);
    case CodecType::ALI: return AliInstallOps(hw);
    default: return IchInstallOps(hw);
    }
}

bool Ac97HasResources(const HwContext& hw, int portRanges, int memoryRanges)
{
    const HwResources& has = hw.resources;
    return has.portCount >= portRanges && has.memoryCount >= memoryRanges && has.interruptCount > 0;
}

bool Ac97HasLine(HwContext& hw)
{
    return CodecRegister(hw, MODEM_ID).Has(HAS_LINE_1);
}

bool Ac97IsPlainModem(HwContext& hw)
{
    constexpr uint16_t HAS_LINE_2 = Bit(1);
    return (CodecRegister(hw, MODEM_ID).Read() & ~HAS_LINE_2) == HAS_LINE_1;
}

bool Ac97KnownVendor(HwContext& hw)
{
    const uint16_t vendor = CodecRegister(hw, VENDOR_ID_1).Read();
    return vendor == VENDOR_NORVA || vendor == VENDOR_SILABS;
}

bool Ac97IsPellask(HwContext& hw)
{
    if (CodecRegister(hw, VENDOR_ID_1).Read() != VENDOR_NORVA)
        return false;
    const uint16_t id = CodecRegister(hw, VENDOR_ID_2).Read();
    return id == 0x5201 || id == 0x5202;
}

bool Ac97BindChipSet(HwContext& hw)
{
    constexpr uint16_t PELLASK_ON_ALI_1535 = 0x5374;
    const uint16_t vendor = CodecRegister(hw, VENDOR_ID_1).Read();
    if (vendor == VENDOR_SILABS) {
        Si3038InstallOps(hw);
        if (hw.codecType == CodecType::ATI || hw.codecType == CodecType::REALTEK)
            hw.ops.chipPower = Si3038PowerDirect;
    } else if (vendor != VENDOR_NORVA) {
        return false;
    } else if (Ac97IsPellask(hw) ||
               (hw.codecType == CodecType::ALI_1535P && CodecRegister(hw, VENDOR_ID_2).Read() == PELLASK_ON_ALI_1535)) {
        PellaskInstallOps(hw);
        // It answers as the secondary codec from now on, wherever it was found.
        if (hw.codecType == CodecType::VIA || hw.codecType == CodecType::ALI || hw.codecType == CodecType::ALI_1535P)
            Ac97Link(hw).codecIndex = 1;
    } else {
        JarnellInstallOps(hw);
    }
    if (hw.ops.chipIdentify(hw))
        return true;
    XfaceSetNoticeFlags(hw, NoticeFlags::CODEC_FAILED);
    return false;
}

bool Ac97AllocateRings(HwContext& hw, const RingLayout& layout)
{
    // Polled rings are serviced only every poll period, which the transmit lead must outlast.
    constexpr uint32_t POLLED_LEAD_BLOCKS = 2;
    const uint32_t extra = Option::EXTRA_LEAD.Of(hw.hwOptions);
    return HwAllocateRings(hw, layout,
                           hw.hwOptions & Option::POLLED_RINGS ? std::max(extra, POLLED_LEAD_BLOCKS) : extra);
}

void Ac97Release(HwContext& hw)
{
    HwFreeRings(hw);
    Ac97Link(hw).window.Unmap();
}

bool IntelWaitGpio(HwContext& hw, uint16_t value)
{
    return HwAwait(hw, LINK_TIMEOUT_MS, [&] { return hw.ops.readGpio(hw) == value; });
}

uint32_t IntelMarkPosition(HwContext& hw)
{
    return hw.ops.getTxDmaPosition(hw);
}

void Ac97SelectCodecLinePath(HwContext& hw, uint8_t speaker, uint32_t level)
{
    hw.ops.codecLinePath(hw, speaker, level);
}

void IntelGoOnHook(HwContext& hw)
{
    if (!hw.offHook)
        return;
    hw.ops.chipHookSwitch(hw, ON_HOOK);
    hw.offHook = false;
    if (hw.codecType != CodecType::VIA)
        CodecRegister(hw, MODEM_MISC).Clear(LOOPBACK);
}

void IntelSetRelays(HwContext& hw, uint32_t value)
{
    HwForwardSetRelays(hw, value);
    if (hw.pulseRelay && static_cast<uint8_t>(value) == 0)
        HwRestartDma(hw);
}

void Ac97Quiesce(HwContext& hw)
{
    constexpr uint32_t LINE_RELEASE_MS = 200;
    if (hw.offHook) {
        hw.ops.hookSwitchOn(hw);
        HwDelayMs(hw, LINE_RELEASE_MS);
    }
    hw.ops.stopDma(hw);
}

void Ac97PowerDownCodec(HwContext& hw, PowerLevel level)
{
    if (HwWakeOnRingWanted(hw))
        hw.ops.chipPower(hw, level);
    if (hw.codecType == CodecType::VIA)
        CodecRegister(hw, GPIO_STATUS).Write(0);
    Ac97TurnOffCodec(hw);
}

void Ac97TurnOffCodec(HwContext& hw)
{
    CodecRegister(hw, MODEM_POWER).Set(CONVERTERS_OFF);
    CodecRegister(hw, MODEM_MISC).Write(LINK_OFF);
}

void Ac97DozeCodec(HwContext& hw, PowerLevel level)
{
    hw.ops.chipPower(hw, level);
    if (!(hw.codecFlags & CodecFlag::KEEP_CONVERTERS_ON))
        CodecRegister(hw, MODEM_POWER).Set(CONVERTERS_OFF);
}

void Ac97PowerUpCodec(HwContext& hw)
{
    hw.ops.chipInit(hw);
    hw.ops.chipPower(hw, PowerLevel::D0);
}

void Ac97UnmutePhone(HwContext& hw)
{
    constexpr uint16_t AUDIBLE = 15;
    const OtherCodecScope audio(hw);
    const CodecRegister volume(hw, PHONE_VOLUME);
    if ((Ac97Link(hw).savedPhoneVolume = volume.Read()) & MUTE)
        volume.Write(AUDIBLE);
}

void Ac97RestorePhone(HwContext& hw)
{
    const OtherCodecScope audio(hw);
    CodecRegister(hw, PHONE_VOLUME).Write(Ac97Link(hw).savedPhoneVolume);
}
