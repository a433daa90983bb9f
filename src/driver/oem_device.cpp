// The OEM hardware-control device.
#include "driver/oem_device.h"

#include "driver/globals.h"
#include "kernel/registry.h"
#include "kernel/requests.h"
#include "kernel/wide_text.h"

namespace {

constexpr ULONG OEM_CONTROL_CODE = 0x22'2880;
constexpr char SERVICE_KEY[] = "SYSTEM\\CurrentControlSet\\Services\\HXCTL\\Enum";
constexpr char ENUMERATION_KEY[] = "SYSTEM\\CurrentControlSet\\Enum\\ACPI\\VTR6200";

enum class OemFunction : uint32_t { READ = 0x44FE, WRITE = 0x44FF };
enum class OemRegister : uint32_t { HANDLE = 0x4B, SWITCH = 0x4C };

struct OemRequest {
    /// Comes back with the result code.
    OemFunction function;
    OemRegister number;
    uint32_t value;
    uint32_t handle;
    uint32_t unused[2];
};
static_assert(sizeof(OemRequest) == 24);

std::optional<OemRequest> OemCallDevice(OemState& oem, OemFunction function, OemRegister number, uint32_t value = 0)
{
    constexpr BitField RESULT_CODE{8, 8};
    OemRequest request{function, number, value, oem.handle.value_or(0)};
    if (SendDeviceControl(oem.target, OEM_CONTROL_CODE, &request, sizeof request) != STATUS_SUCCESS ||
        RESULT_CODE.Of(Raw(request.function)) != 0)
        return std::nullopt;
    return request;
}

bool LocateByName(OemState& oem, std::string_view name)
{
    FILE_OBJECT* file;
    if (!NT_SUCCESS(IoGetDeviceObjectPointer(WideText<64>(name).String(), 0, &file, &oem.target)))
        return false;
    oem.reference = file;
    return true;
}

// The registry's "DeviceReference" is the address of the physical device. It is never followed: it only picks one of
// the ACPI driver's devices.
bool LocateByEnumeration(OemState& oem)
{
    char instance[128];
    if (CfgReadNumber(SERVICE_KEY, "Count") != 1u || !CfgFirstSubkey(ENUMERATION_KEY, instance))
        return false;
    const auto address =
        CfgReadNumber(ShortText<200>("%s\\%s\\Control", ENUMERATION_KEY, instance).Text(), "DeviceReference");
    DEVICE_OBJECT* physical = address ? ReferenceDeviceOf("\\Driver\\ACPI", *address) : nullptr;
    if (!physical)
        return false;
    oem.reference = oem.target = IoGetAttachedDeviceReference(physical);
    ObDereferenceObject(physical);
    return oem.target != physical;
}

bool OemLocateDevice(OemState& oem)
{
    return LocateByName(oem, "\\Device\\HXCTL") || LocateByEnumeration(oem);
}

bool OemWriteSwitch(OemState& oem, bool state)
{
    return OemCallDevice(oem, OemFunction::WRITE, OemRegister::SWITCH, state).has_value();
}

void OemReleaseHandle(OemState& oem)
{
    OemCallDevice(oem, OemFunction::WRITE, OemRegister::HANDLE);
    oem.handle.reset();
}

void OemOpenDevice(OemState& oem)
{
    constexpr uint16_t NO_HANDLE = 0xFFFF;
    const auto granted =
        OemLocateDevice(oem) ? OemCallDevice(oem, OemFunction::READ, OemRegister::HANDLE) : std::nullopt;
    if (!granted || static_cast<uint16_t>(granted->handle) == NO_HANDLE)
        return;
    oem.handle = static_cast<uint16_t>(granted->handle);
    const auto state = OemCallDevice(oem, OemFunction::READ, OemRegister::SWITCH);
    oem.savedState = state && static_cast<uint8_t>(state->value) != 0;
    if (!state || !OemWriteSwitch(oem, true))
        OemReleaseHandle(oem);
}

void OemCloseDevice(OemState& oem)
{
    if (oem.handle) {
        OemWriteSwitch(oem, oem.savedState);
        OemReleaseHandle(oem);
    }
    if (oem.reference)
        ObDereferenceObject(std::exchange(oem.reference, nullptr));
}

} // namespace

void OemDeviceAcquire()
{
    const Mutex::Guard guard(globals.mutex);
    if (globals.oem.openCount++ == 0)
        OemOpenDevice(globals.oem);
}

void OemDeviceRelease()
{
    const Mutex::Guard guard(globals.mutex);
    if (--globals.oem.openCount == 0)
        OemCloseDevice(globals.oem);
}
