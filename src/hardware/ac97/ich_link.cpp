// The AC-link of the Intel, AMD, nVidia and SiS controllers.
#include "hardware/ac97/ich_link.h"

namespace {

using namespace IchControl;
using namespace IchStatus;

constexpr uint32_t HELD_REGISTER = 0x74;
constexpr uint32_t COLD_RESET_MS = 50;

auto Semaphore(HwContext& hw)
{
    return PortBank(hw.ioBase)[Register8{0x44}];
}

auto CodecPort(HwContext& hw, uint32_t number)
{
    return PortBank(hw.resources.portBase[0]).Unit(Ich(hw).codecIndex * Ac97::REGISTER_LIMIT)[Register16{number}];
}

/// The read that finds the semaphore free takes it.
bool IntelWaitCodecSemaphore(HwContext& hw)
{
    constexpr uint32_t TAKEN = Bit(0);
    return HwAwait(hw, LINK_TIMEOUT_MS, [&] { return !Semaphore(hw).Has(TAKEN); });
}

// The controller holds the semaphore until the codec has had the write.
void AwaitWritten(HwContext& hw)
{
    IntelWaitCodecSemaphore(hw);
    Semaphore(hw).Write(0);
}

uint16_t IntelReadCodec(HwContext& hw, uint32_t number)
{
    return IntelWaitCodecSemaphore(hw) ? CodecPort(hw, number).Read() : 0;
}

// The nForce flags a read that the codec left unanswered, and holds that against the next one.
uint16_t NvidiaReadCodec(HwContext& hw, uint32_t number)
{
    if (!IntelWaitCodecSemaphore(hw))
        return 0;
    if (const uint32_t status = IchGlobalStatus(hw).Read(); status & READ_TIMED_OUT)
        IchGlobalStatus(hw).Write(status);
    return CodecPort(hw, number).Read();
}

void WriteAndRelease(HwContext& hw, uint32_t number, uint16_t value)
{
    CodecPort(hw, number).Write(value);
    AwaitWritten(hw);
}

// With its own side powered down the modem owns the link, whoever seems to hold the semaphore.
void IntelWriteCodec(HwContext& hw, uint32_t number, uint16_t value)
{
    if (IntelWaitCodecSemaphore(hw) || IchGlobalStatus(hw).Has(MODEM_DOWN))
        WriteAndRelease(hw, number, value);
}

void SisWriteCodec(HwContext& hw, uint32_t number, uint16_t value)
{
    if (IntelWaitCodecSemaphore(hw))
        WriteAndRelease(hw, number, value);
}

// The nForce's semaphore is only a courtesy to the audio driver, and one register loses a write while the audio side
// is down, so that write waits for the watchdog.
void NvidiaWriteCodec(HwContext& hw, uint32_t number, uint16_t value)
{
    if (number == HELD_REGISTER && IchGlobalStatus(hw).Has(AUDIO_DOWN)) {
        Ich(hw).pendingCodec74 = value;
        return;
    }
    IntelWaitCodecSemaphore(hw);
    WriteAndRelease(hw, number, value);
}

uint16_t IntelReadGpio(HwContext& hw)
{
    return CodecPort(hw, Ac97::GPIO_STATUS).Read();
}

/// The controller's copy of the pins, which needs no semaphore.
uint16_t SisReadGpio(HwContext& hw)
{
    return PortBank(hw.ioBase)[Register16{0x3E}].Read();
}

/// Every member's is its own codec write of the pin register.
void IntelWriteGpio(HwContext& hw, uint16_t value)
{
    hw.ops.writeCodecRegister(hw, Ac97::GPIO_STATUS, value);
}

void IntelResetLink(HwContext& hw)
{
    const auto control = IchGlobalControl(hw);
    uint32_t value = control.Read();
    if (value & LINK_SHUT_OFF)
        control.Write(value &= ~LINK_SHUT_OFF);
    if (value & LINK_RUNNING) {
        control.Write(value | WARM_RESET);
        HwAwait(hw, COLD_RESET_MS, [&] { return !control.Has(WARM_RESET); });
    } else {
        control.Write(value | LINK_RUNNING);
        HwDelayMs(hw, COLD_RESET_MS);
    }
    IchGlobalStatus(hw).Clear(MODEM_DOWN);
}

void SisResetLink(HwContext& hw)
{
    const auto control = PortBank(hw.ioBase)[Register8{IchGlobalControl(hw).offset}];
    const auto warmReset = [&](uint32_t others) {
        for (const uint32_t step : {LINK_SHUT_OFF, 0u, WARM_RESET})
            control.Write(others | LINK_RUNNING | step);
    };
    const uint32_t value = IchGlobalControl(hw).Read(), status = IchGlobalStatus(hw).Read();
    if (!(status & AUDIO_DOWN)) {
        warmReset(value);
        HwDelayMs(hw, 3);
        control.Write(value | LINK_RUNNING);
    } else if (!(status & (PRIMARY_READY | SECONDARY_READY))) {
        warmReset(0);
        HwAwait(hw, COLD_RESET_MS, [&] { return !control.Has(WARM_RESET); });
    }
    HwDelayMs(hw, 10);
    Semaphore(hw).Write(0);
}

bool PrimaryIsModem(HwContext& hw)
{
    if (hw.codecType != CodecType::SIS)
        return Ac97IsPlainModem(hw);
    // Its first read after a reset is not to be trusted.
    Ac97HasLine(hw);
    return Ac97HasLine(hw);
}

} // namespace

void IchLinkInstallOps(HwContext& hw)
{
    HwOps& ops = hw.ops;
    ops.readCodecRegister = IntelReadCodec;
    ops.writeCodecRegister = IntelWriteCodec;
    ops.readGpio = IntelReadGpio;
    ops.writeGpio = IntelWriteGpio;
    if (hw.codecType == CodecType::SIS) {
        ops.writeCodecRegister = SisWriteCodec;
        ops.readGpio = SisReadGpio;
    } else if (hw.codecType == CodecType::NVIDIA) {
        ops.readCodecRegister = NvidiaReadCodec;
        ops.writeCodecRegister = NvidiaWriteCodec;
    }
}

void IchResetLink(HwContext& hw)
{
    (hw.codecType == CodecType::SIS ? SisResetLink : IntelResetLink)(hw);
}

bool IchSelectCodec(HwContext& hw)
{
    const uint32_t status = IchGlobalStatus(hw).Read();
    Ich(hw).codecIndex = 0;
    if (status & PRIMARY_READY && PrimaryIsModem(hw))
        return true;
    Ich(hw).codecIndex = 1;
    return status & SECONDARY_READY && Ac97HasLine(hw);
}

bool IntelAudioPresent(HwContext& hw)
{
    constexpr uint32_t FUNCTION_STEP = 0x100, PORT_ADDRESS = 0xFFFC;
    constexpr Register32 AUDIO_STATUS{0x30};
    if (!IchGlobalStatus(hw).HasAll(PRIMARY_READY | SECONDARY_READY))
        return false;
    const uint32_t bar = PciReadConfigDword(hw.controllerConfigAddress - FUNCTION_STEP, PCI_SECOND_BAR);
    return bar != DEVICE_GONE && bar & PORT_ADDRESS && PortBank(bar & PORT_ADDRESS)[AUDIO_STATUS].Read() != DEVICE_GONE;
}

void NvidiaFlushHeldWrite(HwContext& hw)
{
    if (Ich(hw).pendingCodec74 != 0 && !IchGlobalStatus(hw).Has(AUDIO_DOWN))
        NvidiaWriteCodec(hw, HELD_REGISTER, std::exchange(Ich(hw).pendingCodec74, 0));
}

bool SisSetLinkSemaphore(HwContext& hw, bool inUse)
{
    constexpr uint32_t AUDIO_USES_LINK = Bit(0), MODEM_USES_LINK = Bit(1);
    constexpr int ATTEMPTS = 21;
    const auto users = PortBank(hw.ioBase)[Register8{0x42}];
    AwaitWritten(hw);
    const uint32_t wanted = (users.Read() & ~(AUDIO_USES_LINK | MODEM_USES_LINK)) | (inUse ? MODEM_USES_LINK : 0);
    for (int attempt = 0; attempt < ATTEMPTS; ++attempt) {
        users.Write(wanted);
        if (users.Has(MODEM_USES_LINK) == inUse)
            break;
    }
    Semaphore(hw).Write(0);
    return users.Has(AUDIO_USES_LINK);
}

void NvidiaWriteGpioMirrored(HwContext& hw, uint16_t value)
{
    if (!IntelWaitCodecSemaphore(hw))
        return;
    const OtherCodecScope other(hw);
    CodecPort(hw, Ac97::GPIO_STATUS).Write(value);
    NvidiaWriteAudioRegister(value);
    AwaitWritten(hw);
}

bool NvidiaMirrorsGpio(HwContext& hw)
{
    const uint32_t id = ConfigBank(hw.controllerConfigAddress)[PCI_IDENTITY].Read();
    return id == PciId(0x10DE, 0x0069) || id == PciId(0x10DE, 0x0089) || id == PciId(0x10DE, 0x01C1);
}
