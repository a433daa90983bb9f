// The choice of the codec family, and the resources that come with it.
#include "hardware/selection.h"

#include "hardware/back_end.h"
#include "hardware/families.h"
#include "hardware/pci.h"
#include "hardware/sample_service.h"
#include "kernel/pool.h"
#include "kernel/registry.h"
#include "kernel/requests.h"
#include "kernel/wide_text.h"

#include <algorithm>

namespace {

using enum CodecType;

struct Family {
    CodecType type;
    const char* controllerName;
    const char* chipName;
    ChipKind chipKind;
    void (*installOps)(HwContext&);
    BusAttachment attachment = BusAttachment::DEFAULT;
};

constexpr Family UNKNOWN_FAMILY = {UNKNOWN, "Unknown", "Unknown", ChipKind::UNKNOWN, HwNoOp};

constexpr Family FAMILIES[] = {
    {VIA, "Via", "AC97", ChipKind::AC97_CODEC, Ac97InstallOps},
    {INTEL, "Intel", "AC97", ChipKind::AC97_CODEC, Ac97InstallOps},
    {SIS, "SiS", "AC97", ChipKind::AC97_CODEC, Ac97InstallOps},
    {ALI, "ALi", "AC97", ChipKind::AC97_CODEC, Ac97InstallOps},
    {ALI_1535P, "ALi1535p", "AC97", ChipKind::AC97_CODEC, Ac97InstallOps},
    {NVIDIA, "nVidia", "AC97", ChipKind::AC97_CODEC, Ac97InstallOps},
    {REALTEK, "RealTek", "AC97", ChipKind::AC97_CODEC, Ac97InstallOps},
    {AMD, "AMD", "AC97", ChipKind::AC97_CODEC, Ac97InstallOps},
    {ATI, "ATI", "AC97", ChipKind::AC97_CODEC, Ac97InstallOps},
    {TOLMERE, "PCI", "Tolmere", ChipKind::TOLMERE_GROUP, TolmereInstallOps, BusAttachment::PCI_CHIP},
    {VANDRY, "PCI", "Vandry", ChipKind::VANDRY, VandryInstallOps},
    {USB, "USB2.0", "Brisell", ChipKind::USB_MODEM, UsbInstallOps, BusAttachment::USB},
    {HD_AUDIO, "HDA MB", "HDA", ChipKind::HD_AUDIO, HdaInstallOps, BusAttachment::HD_AUDIO},
    {HALVET, "PCI", "Halvet", ChipKind::MAKER_PCI_CHIP, HalvetInstallOps, BusAttachment::PCI_CHIP},
    {CORVANE, "PCIe", "Corvane", ChipKind::MAKER_PCI_CHIP, CorvaneInstallOps, BusAttachment::PCI_CHIP},
};

const Family& FamilyOf(CodecType type)
{
    const auto family = std::ranges::find(FAMILIES, type, &Family::type);
    return family != std::end(FAMILIES) ? *family : UNKNOWN_FAMILY;
}

constexpr uint16_t MAKER = 0x11C1;
constexpr uint32_t VANDRY_ID = PciId(MAKER, 0x0600);
constexpr uint32_t CORVANE_ID = PciId(MAKER, 0x0630);

/// The maker's chips that the installation names in the registry, as the bus reports them.
struct MakerChip {
    CodecType type;
    std::array<uint16_t, 4> devices;
};

constexpr MakerChip MAKER_CHIPS[] = {
    {TOLMERE, {0x048F, 0x048E, 0x048C}},
    {VANDRY, {0x0600}},
    {HALVET, {0x0620}},
    {CORVANE, {0x0630}},
};
/// Installations name this id for any AC'97 controller.
constexpr uint32_t ANY_CONTROLLER_ID = PciId(0x10B9, 0x5450);
/// An audio controller: the modem's device has no ports of its own.
constexpr uint32_t ALI_AUDIO_ID = PciId(0x10B9, 0x5451);

struct Ac97Controller {
    uint32_t id;
    CodecType type;
    /// Tells the back-end how the codecs are wired on this controller.
    uint32_t codecFlags = 0;
};

/// In the order of the probe.
constexpr Ac97Controller AC97_CONTROLLERS[] = {
    {PciId(0x1106, 0x3068), VIA},         {PciId(0x10EC, 0x8197), REALTEK},     {PciId(0x1022, 0x746E), AMD, 0x03},
    {PciId(0x1002, 0x434D), ATI, 0x03},   {PciId(0x1002, 0x436D), ATI, 0x03},   {PciId(0x1002, 0x4378), ATI, 0x03},
    {PciId(0x1002, 0x438E), ATI, 0x03},   {PciId(0x8086, 0x2416), INTEL, 0x01}, {PciId(0x8086, 0x2426), INTEL, 0x01},
    {PciId(0x8086, 0x2446), INTEL, 0x03}, {PciId(0x8086, 0x2486), INTEL, 0x81}, {PciId(0x8086, 0x24C6), INTEL, 0x81},
    {PciId(0x8086, 0x24D6), INTEL, 0x81}, {PciId(0x8086, 0x266D), INTEL, 0x81}, {PciId(0x8086, 0x27DD), INTEL, 0x81},
    {PciId(0x8086, 0x7196), INTEL, 0x03}, {PciId(0x10DE, 0x0069), NVIDIA},      {PciId(0x10DE, 0x01C1), NVIDIA},
    {PciId(0x10DE, 0x0089), NVIDIA},      {PciId(0x10DE, 0x00D9), NVIDIA},      {PciId(0x10DE, 0x00E9), NVIDIA},
    {PciId(0x10DE, 0x0058), NVIDIA},      {PciId(0x10DE, 0x0039), NVIDIA},      {PciId(0x1039, 0x7013), SIS},
    {PciId(0x10B9, 0x5450), ALI},         {PciId(0x10B9, 0x5457), ALI_1535P},   {PciId(0x10B9, 0x5453), ALI},
    {PciId(0x10B9, 0x5451), ALI},
};

/// The numbers in "PCI\VEN_vvvv&DEV_dddd&SUBSYS_ssssssss&REV_rr"; all 0 for any other bus.
struct HardwareId {
    char text[512]{};

    uint32_t VendorAndDevice() const { return Digits(8, 4, Digits(17, 4)); }
    uint8_t Revision() const { return static_cast<uint8_t>(Digits(42, 2)); }

private:
    uint32_t Digits(int position, int count, uint32_t value = 0) const
    {
        constexpr char LOWER_CASE = 'a' - 'A';
        if ((text[0] | LOWER_CASE) != 'p')
            return 0;
        for (const char c : std::span(text).subspan(position, count)) {
            if (c >= '0' && c <= '9')
                value = value << 4 | (c - '0');
            else if (const char letter = c | LOWER_CASE; letter >= 'a' && letter <= 'f')
                value = value << 4 | (letter - 'a' + 10);
        }
        return value;
    }
};

/// Returns the id of the controller found, or 0. `answered` is false when the matching id could not be read.
uint32_t FindAc97Controller(HwContext& hw, bool& answered)
{
    HardwareId matching;
    answered = CfgQueryText(hw.driverKey, "MatchingDeviceId", matching.text).answered;
    const uint32_t wanted = matching.VendorAndDevice();
    for (const Ac97Controller& controller : AC97_CONTROLLERS) {
        if (wanted != 0 && wanted != ANY_CONTROLLER_ID && wanted != controller.id)
            continue;
        if ((hw.controllerConfigAddress = PciFindDevice(controller.id)) != 0) {
            hw.codecType = controller.type;
            hw.codecFlags |= controller.codecFlags;
            return controller.id;
        }
    }
    hw.codecType = UNKNOWN;
    return 0;
}

uint8_t ReadRevision(DEVICE_OBJECT* physicalDevice)
{
    constexpr ULONG PROPERTY_BYTES = 1024;
    const ScratchBuffer property(PROPERTY_BYTES);
    HardwareId id;
    ULONG length;
    if (property && NT_SUCCESS(IoGetDeviceProperty(physicalDevice, DevicePropertyHardwareID, PROPERTY_BYTES,
                                                   property.As<void>(), &length)))
        NarrowText({property.As<WCHAR>(), length / sizeof(WCHAR)}, id.text);
    return id.Revision();
}

// Older bus drivers stop at the first 256 bytes; then the chip is sought where chipsets usually map the whole space.
void MapCorvaneConfiguration(HwContext& hw)
{
    constexpr uint32_t EXTENDED_REGISTER = 0x130;
    constexpr uint32_t CONFIGURATION_BYTES = 0x1000;
    constexpr BitField WINDOW_BUS{20, 8};
    uint32_t value;
    if (NT_SUCCESS(DrvPciConfigAccess(hw.physicalDevice, ConfigAccess::READ, EXTENDED_REGISTER, value)))
        return;
    ULONG bus = 0, length;
    IoGetDeviceProperty(hw.physicalDevice, DevicePropertyBusNumber, sizeof bus, &bus, &length);
    for (const uint32_t base : {0xE000'0000, 0xF000'0000}) {
        if (hw.pcieWindow.Map(base | WINDOW_BUS.Placed(bus), CONFIGURATION_BYTES) &&
            hw.pcieWindow.Read32(0) == CORVANE_ID)
            return;
        hw.pcieWindow.Unmap();
    }
}

/// The vendor and device of the function itself, as its bus reports them; 0 for a device that is not on PCI.
uint32_t OwnPciId(const HwContext& hw)
{
    uint32_t id = 0;
    return NT_SUCCESS(DrvPciConfigAccess(hw.physicalDevice, ConfigAccess::READ, 0, id)) ? id : 0;
}

/// Whether the device is one that the family's back-end may drive. A back-end programs the registers of the resources
/// it is given, and on another chip that writes whatever those registers do.
bool Confirmed(const HwContext& hw, uint32_t ownId, uint32_t controller)
{
    if (hw.codecType == UNKNOWN || hw.codecType == USB)
        return true;
    if (hw.codecType == HD_AUDIO)
        return hw.hdaInterface.transferCodecVerbs != nullptr;
    if (FamilyOf(hw.codecType).installOps == Ac97InstallOps)
        return controller == ownId || controller == ALI_AUDIO_ID;
    const auto chip = std::ranges::find(MAKER_CHIPS, hw.codecType, &MakerChip::type);
    const uint16_t device = ownId >> 16;
    return (ownId & 0xFFFF) == MAKER && device != 0 && std::ranges::find(chip->devices, device) != chip->devices.end();
}

/// Settles `codecType` and finds the AC'97 controller that the probe found, if any. STATUS_DEVICE_CONFIGURATION_ERROR
/// when the device is not of the family that the registry names, STATUS_INSUFFICIENT_RESOURCES when the registry could
/// not be read: a family settled on a value that was never read would start a device whose port never opens.
NTSTATUS Identify(HwContext& hw, uint32_t& controller)
{
    constexpr KIRQL HD_AUDIO_LEVEL = 7;
    const auto type = CfgQueryNumber(hw.driverKey, "CodecType");
    const auto flags = CfgQueryNumber(hw.driverKey, "CodecFlags");
    hw.codecType = static_cast<CodecType>(type.value.value_or(0));
    hw.codecFlags = flags.value.value_or(0);
    bool answered = type.answered && flags.answered;
    if (&FamilyOf(hw.codecType) == &UNKNOWN_FAMILY)
        hw.codecType = UNKNOWN;

    const uint32_t ownId = OwnPciId(hw);
    controller = 0;
    if (hw.codecType == TOLMERE && ownId == VANDRY_ID) {
        hw.codecType = VANDRY;
        hw.controllerConfigAddress = PciFindDevice(VANDRY_ID);
    } else if (FamilyOf(hw.codecType).installOps == Ac97InstallOps) {
        bool matchingRead;
        controller = FindAc97Controller(hw, matchingRead);
        answered &= matchingRead;
    }
    if (!answered || !Confirmed(hw, ownId, controller)) {
        hw.codecType = UNKNOWN;
        return answered ? STATUS_DEVICE_CONFIGURATION_ERROR : STATUS_INSUFFICIENT_RESOURCES;
    }
    if (hw.codecType == CORVANE) {
        hw.corvaneRevision = ReadRevision(hw.physicalDevice);
        MapCorvaneConfiguration(hw);
    } else if (hw.codecType == HD_AUDIO) {
        DrvNoteInterruptLevel(HD_AUDIO_LEVEL);
    }
    if (hw.codecType != USB) {
        const auto productFlags = CfgQueryNumber(PRODUCT_KEY, "CodecFlags");
        if (!productFlags.answered)
            return STATUS_INSUFFICIENT_RESOURCES;
        hw.codecFlags = productFlags.value.value_or(hw.codecFlags);
    }
    return STATUS_SUCCESS;
}

constexpr HwOps DEFAULT_OPS = {
    .init = HwNoOp,
    .shutdown = HwNoOp,
    .startDma = HwNoOp,
    .stopDma = HwNoOp,
    .setPowerState = HwSucceed,
    .watchdog = HwWatchdog,
    .interruptCheck = HwNoOp,
    .interruptEnd = HwNoOp,
    .serviceSampleBlocks = HwServiceSampleBlocks,
    .getRxDmaPosition = HwNoOp,
    .getTxDmaPosition = HwNoOp,
    .processSampleBlock = Ac97ExchangeBlock,
    .clearTxBlocks = Ac97ClearTxBlocks,
    .checkDmaSync = HwNoOp,
    .setRelays = HwNoOp,
    .resetDmaDescriptors = HwNoOp,
    .rebuildDmaRing = HwNoOp,
    .markPosition = HwNoOp,
    .elapsedSinceMark = HwNoOp,
    .feedWhilePulsing = HwNoOp,
    .hookSwitchOff = ChipGoOffHook,
    .hookSwitchOn = ChipGoOnHook,
    .lineStatus = HwNoOp,
    .offHookPoll = [](HwContext&) { return NO_LOOP_CURRENT_READING; },
    .selectLinePath = HwNoOp,
    .callerIdCircuitOn = HwNoOp,
    .callerIdCircuitOff = HwNoOp,
    .configureCountry = HwNoOp,
    .setDaaMode = HwNoOp,
    .notifyStatus = Ac97NotifyChip,
};

void InstallFamily(HwContext& hw)
{
    const Family& family = FamilyOf(hw.codecType);
    hw.controllerName = family.controllerName;
    hw.chipName = family.chipName;
    hw.chipKind = family.chipKind;
    hw.busAttachment = family.attachment;
    Zero(hw.backEnd);
    Zero(hw.chip);
    hw.ops = DEFAULT_OPS;
    family.installOps(hw);
}

HwResources ParseResources(const CM_RESOURCE_LIST* assigned)
{
    HwResources found{};
    if (!assigned || assigned->Count == 0)
        return found;
    const auto append = [](auto& table, int& count, auto entry) {
        if (count < HwResources::CAPACITY)
            table[count++] = entry;
    };
    const CM_PARTIAL_RESOURCE_LIST& list = assigned->List[0].PartialResourceList;
    for (const auto& descriptor : std::span(&list.PartialDescriptors[0], list.Count)) {
        const auto& u = descriptor.u;
        if (descriptor.Type == CmResourceTypePort)
            append(found.portBase, found.portCount, static_cast<uint16_t>(u.Port.Start.LowPart));
        else if (descriptor.Type == CmResourceTypeMemory)
            append(found.memory, found.memoryCount,
                   HwResources::Memory{static_cast<uint64_t>(u.Memory.Start.QuadPart), u.Memory.Length});
        else if (descriptor.Type == CmResourceTypeInterrupt)
            append(found.interrupt, found.interruptCount,
                   HwResources::Interrupt{u.Interrupt.Vector, static_cast<KIRQL>(u.Interrupt.Level),
                                          (descriptor.Flags & CM_RESOURCE_INTERRUPT_LATCHED) != 0,
                                          u.Interrupt.Affinity});
    }
    return found;
}

void BorrowAudioResources(HwContext& hw)
{
    const HwResources assigned = std::exchange(hw.resources, DrvBuildPciResources(hw.controllerConfigAddress));
    if (assigned.interruptCount > 0) {
        hw.resources.interrupt[0] = assigned.interrupt[assigned.interruptCount - 1];
        hw.resources.interrupt[0].latched = true;
    }
    hw.lowerDevice->Flags &= ~DO_EXCLUSIVE;
}

// Some buses report the wrong trigger mode, so the other one is tried too; but a kernel that is short of memory has not
// said that the mode was wrong.
PKINTERRUPT DrvConnectInterrupt(HwContext& hw, HwResources::Interrupt& line)
{
    PKINTERRUPT object = nullptr;
    const auto connect = [&] {
        return IoConnectInterrupt(&object, DrvInterruptService, hw.deviceRecord, nullptr, line.vector, line.level,
                                  line.level, line.latched ? Latched : LevelSensitive, TRUE, line.affinity, FALSE);
    };
    if (const NTSTATUS status = connect(); NT_SUCCESS(status) || status == STATUS_INSUFFICIENT_RESOURCES)
        return NT_SUCCESS(status) ? object : nullptr;
    line.latched = !line.latched;
    return NT_SUCCESS(connect()) ? object : nullptr;
}

DMA_ADAPTER* GetDmaAdapter(DEVICE_OBJECT* physicalDevice)
{
    DEVICE_DESCRIPTION description{};
    description.Version = DEVICE_DESCRIPTION_VERSION1;
    description.Master = TRUE;
    description.InterfaceType = PCIBus;
    description.DmaWidth = Width32Bits;
    description.MaximumLength = 4096;
    ULONG mapRegisters;
    return IoGetDmaAdapter(physicalDevice, &description, &mapRegisters);
}

} // namespace

NTSTATUS HwSelectCodecFamily(HwContext& hw, const CM_RESOURCE_LIST* resources)
{
    // Without its key the device would be taken for one of no known family.
    if (const NTSTATUS status =
            IoOpenDeviceRegistryKey(hw.physicalDevice, PLUGPLAY_REGKEY_DRIVER, KEY_READ | KEY_WRITE, &hw.driverKey);
        !NT_SUCCESS(status)) {
        hw.driverKey = nullptr;
        if (status == STATUS_INSUFFICIENT_RESOURCES)
            return status;
    }
    uint32_t controller;
    const NTSTATUS identified = Identify(hw, controller);
    InstallFamily(hw);
    if (!NT_SUCCESS(identified))
        return identified;
    if (hw.codecType == USB && !NT_SUCCESS(UsbStartDevice(hw)))
        return STATUS_INSUFFICIENT_RESOURCES;

    hw.resources = ParseResources(resources);
    if (controller == ALI_AUDIO_ID)
        BorrowAudioResources(hw);
    for (HwResources::Interrupt& line : std::span(hw.resources.interrupt).first(hw.resources.interruptCount)) {
        DrvNoteInterruptLevel(line.level);
        if (!hw.interruptObject)
            hw.interruptObject = DrvConnectInterrupt(hw, line);
    }
    // The sample service runs from the interrupt: a device whose interrupt could not be had would never answer.
    if (hw.resources.interruptCount > 0 && !hw.interruptObject)
        return STATUS_INSUFFICIENT_RESOURCES;

    if (hw.codecType != USB && hw.codecType != HD_AUDIO && !(hw.dmaAdapter = GetDmaAdapter(hw.physicalDevice)))
        return STATUS_INSUFFICIENT_RESOURCES;
    CfgWriteNumber(hw.driverKey, "WasReboot", 1);
    return STATUS_SUCCESS;
}

void HwReleaseInterrupt(HwContext& hw)
{
    if (hw.interruptObject)
        IoDisconnectInterrupt(std::exchange(hw.interruptObject, nullptr));
    HwCancelSampleDpcs(hw);
}

void HwReleaseResources(HwContext& hw)
{
    HwReleaseInterrupt(hw);
    HwFreeCommonBuffer(hw, hw.dmaBuffer);
    if (DMA_ADAPTER* adapter = std::exchange(hw.dmaAdapter, nullptr))
        adapter->DmaOperations->PutDmaAdapter(adapter);
    hw.pcieWindow.Unmap();
    if (hw.driverKey)
        ZwClose(std::exchange(hw.driverKey, nullptr));
}
