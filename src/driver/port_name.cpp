// The names of a COM port.
#include "driver/port_name.h"

#include "driver/device_extension.h"
#include "kernel/registry.h"

namespace {

constexpr GUID COM_PORT_INTERFACE = {0x86E0D1E0, 0x8089, 0x11D0, {0x9C, 0xE4, 0x08, 0x00, 0x3E, 0x30, 0x1F, 0x73}};
constexpr std::string_view PORT_PREFIX = "COM";
constexpr char SERIAL_MAP[] = "SERIALCOMM";

using LongName = WideText<sizeof(PortNames::portName) + 16>;

LongName LinkName(const PortNames& names)
{
    return LongName("\\DosDevices\\", names.portName);
}

NTSTATUS CreateLink(Port& port)
{
    return IoCreateSymbolicLink(LinkName(port.names).String(), DeviceName(port.hw.deviceNumber).String());
}

// Numbers this high are out of the way of those that the system hands out.
NTSTATUS CreateUnconfiguredLink(Port& port)
{
    constexpr uint32_t HIGHEST_SPARE = 999, LOWEST_SPARE = 701;
    TextWriter(port.names.portName).Put(PORT_PREFIX);
    NTSTATUS status = CreateLink(port);
    for (uint32_t number = HIGHEST_SPARE; !NT_SUCCESS(status) && number >= LOWEST_SPARE; --number) {
        TextWriter(port.names.portName).Format("COM%u", number);
        status = CreateLink(port);
    }
    return status;
}

uint32_t ComNumber(std::string_view name)
{
    uint32_t number = 0;
    for (size_t i = PORT_PREFIX.size(); i < name.size(); ++i)
        number = number * 10 + (name[i] - '0');
    return number;
}

NTSTATUS WriteSerialMap(Port& port)
{
    LongName value(port.names.portName);
    return RtlWriteRegistryValue(RTL_REGISTRY_DEVICEMAP, WideText<16>(SERIAL_MAP).Characters(),
                                 DeviceName(port.hw.deviceNumber).Characters(), REG_SZ, value.Characters(),
                                 value.BytesWithTerminator());
}

} // namespace

NTSTATUS DrvCreatePortName(Port& port)
{
    PortNames& names = port.names;
    HANDLE key;
    NTSTATUS status = IoOpenDeviceRegistryKey(port.hw.physicalDevice, PLUGPLAY_REGKEY_DEVICE, KEY_READ, &key);
    if (!NT_SUCCESS(status))
        return status;
    // A name that could not be read is not a name that is missing: the port would come up under another one.
    bool answered = true, configured = false;
    for (const char* value : {"PortName", "AttachedTo"}) {
        const auto read = CfgQueryText(key, value, names.portName);
        answered = read.answered;
        if (!answered || (configured = read.value > 1))
            break;
    }
    ZwClose(key);
    if (!answered)
        return STATUS_INSUFFICIENT_RESOURCES;

    names.comNumber = ComNumber(names.portName);
    if (!NT_SUCCESS(status = configured ? CreateLink(port) : CreateUnconfiguredLink(port)))
        return status;
    names.linkCreated = true;
    if (!NT_SUCCESS(status = WriteSerialMap(port)))
        return status;
    names.serialCommWritten = true;
    status = IoRegisterDeviceInterface(port.hw.physicalDevice, &COM_PORT_INTERFACE, nullptr, &names.interfaceLinkName);
    DrvEnablePortInterface(port, true);
    return status;
}

void DrvEnablePortInterface(Port& port, bool enable)
{
    if (port.names.interfaceLinkName.Buffer)
        IoSetDeviceInterfaceState(&port.names.interfaceLinkName, enable);
}

void SerRemovePortNames(Port& port)
{
    PortNames& names = port.names;
    if (names.interfaceLinkName.Buffer)
        RtlFreeUnicodeString(&names.interfaceLinkName);
    if (names.linkCreated)
        IoDeleteSymbolicLink(LinkName(names).String());
    if (names.serialCommWritten)
        RtlDeleteRegistryValue(RTL_REGISTRY_DEVICEMAP, WideText<16>(SERIAL_MAP).Characters(),
                               DeviceName(port.hw.deviceNumber).Characters());
    Zero(names);
}
