// The remover's work on devices, services and their keys.
#include "tools/remove/devices.h"

#include "tools/common/clean_up.h"
#include "tools/common/places.h"
#include "win/services.h"
#include "win/system.h"

namespace {

constexpr size_t NOWHERE = std::string::npos;

/// Deletes the key of the device that `id` names from `bus` up to the `marks`th `mark`, or with none to its end.
void DeleteEnumKey(const std::string& id, const char* bus, char mark, int marks)
{
    const size_t start = id.find(bus);
    size_t end = start;
    for (int seen = 0; seen < marks && end != NOWHERE; ++seen)
        end = id.find(mark, end + 1);
    if (end == NOWHERE)
        return;
    // A name without a device in it would take the whole bus.
    const std::string name = id.substr(start, marks ? end - start : NOWHERE);
    if (Split(name, "\\").size() > 1)
        WinDeleteKeyTree(WinJoin("Enum", name));
}

void RmvDeleteEnumKeys(const std::string& hardwareId)
{
    const std::string id = Upper(hardwareId);
    DeleteEnumKey(id, "PCI", '&', 2);
    DeleteEnumKey(id, "BIOS", ',', 1);
    if (Contains(id, "HSM"))
        DeleteEnumKey(id, "ISAPNP", '\0', 0);
}

bool Chosen(RmvContext& context, const WinDevice& modem, RmvWhose whose, Words makers)
{
    if (whose == RmvWhose::ANYONES)
        return true;
    const bool ours = context.MakersFrom(makers).Made(modem);
    context.makerModemFound |= ours;
    return ours;
}

void RmvDeleteControllerlessPortKeys()
{
    for (const std::string& name : WinKey::Open(NT_PORTS_KEY).Subkeys())
        if (const std::string path = WinJoin(NT_PORTS_KEY, name);
            WinKey::Open(path)["DriverDesc"] == CONTROLLERLESS_PORT)
            WinDeleteKey(path);
}

} // namespace

bool RmvRemoveModems95(RmvContext& context, RmvWhose whose)
{
    for (const WinDevice& device : WinDevices::All())
        if (Contains(device.ClassName(), "Modem") && Chosen(context, device, whose, ALL_MAKERS)) {
            RmvDeleteEnumKeys(device.HardwareId());
            device.Remove();
        }
    return context.makerModemFound;
}

bool RmvRemoveModems98(RmvContext& context, RmvWhose whose)
{
    WinDevices::Present(MODEM_CLASS).RemoveIf([&](const WinDevice& modem) {
        return modem.DriverKey() && Chosen(context, modem, whose, MAKERS_BUT_QEL);
    });
    return context.makerModemFound;
}

void RmvRemoveMakerDevices98(const RmvContext& context)
{
    WinDevices::All().RemoveIf([&](const WinDevice& device) {
        const std::string className = Upper(device.ClassName());
        if (!ContainsAny(className, {"MODEM", "PCI", "BIOS", "ISAPNP", "PCMCIA", "ACPI"}))
            return Contains(className, "UNKNOWN") && Contains(Upper(device.HardwareId()), "11C1");
        const WinKey key = device.DriverKey();
        return context.MakersFrom(MAKERS_BUT_KESTRON).NamedIn(key.Text("Manufacturer").value_or(key["ProviderName"]));
    });
}

void RmvRemoveNtmpDevices()
{
    WinDevices::Present(WDM_MODEM_CLASS).RemoveIf(SetupHasProductWdmDriver);
    WinDevices::Present(WDM_BUS_CLASS).RemoveIf([](const WinDevice& device) {
        return ContainsAny(device.DriverKey()["NTMPDriver"], {"zq", "qrn"});
    });
}

void RmvCleanRegistry9x(const RmvContext& context)
{
    SetupPurgeSubkeys(W9X_MODEMS_KEY, "Manufacturer", [&](const std::string& maker) {
        return !context.makerModemFound || context.MakersFrom(ALL_MAKERS).NamedIn(maker);
    });
    WinDeleteKeyTree(W9X_WAVE_DEVICES_KEY);
    RmvDeleteMakerKeys(context);
}

void RmvDeleteWdmModemKeys()
{
    SetupPurgeSubkeys(W9X_WDM_MODEMS_KEY, "matchingdeviceid",
                      [](const auto& id) { return Contains(Upper(id), "11C1"); });
}

void RmvRemoveUnimodemAudio()
{
    WinDevices::Present(MEDIA_CLASS).RemoveIf([](const WinDevice& device) {
        return Contains(device.DriverKey()["DriverDesc"], "Unimodem");
    });
}

void RmvRemoveControllerlessPorts()
{
    SetupRemoveControllerlessPorts();
    RmvDeleteControllerlessPortKeys();
}

void RmvRemoveDriverServices(const RmvContext& context)
{
    const char* tamber = WinOsClass() == OsClass::NT4 ? "zqmodem" : "zqmodem5";
    for (const char* service : {tamber, "OstrelTarvelink", "VantrelTarvelink", "quarn", DRIVER_SERVICE})
        WinService(service).Delete();
    SetupDeleteResponseKeys(context.responsesKeyName);
    RmvDeleteMakerKeys(context);
}

void RmvDeleteLegacyDeviceKeys()
{
    for (const char* set : {"ControlSet001", "ControlSet002", "ControlSet003", "CurrentControlSet"})
        RmvDeleteKeyTree(Format("System\\%s\\Enum\\Root\\LEGACY_ZQMODEM", set));
}
