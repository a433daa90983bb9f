// qnsetup2: the search of the PCI buses on NT 4.
#include "tools/common/hardware_ids.h"
#include "tools/setup/library2/library.h"
#include "win/services.h"

#include <cstdio>

namespace {

constexpr int MAKER_VENDOR = 0x11C1;
constexpr int DEVICES_PER_BUS = 32;
constexpr int FUNCTIONS_PER_DEVICE = 8;
constexpr ULONG SUBSYSTEM_VENDOR_OFFSET = 44;
constexpr ULONG SUBSYSTEM_OFFSET = 46;

using GetPciInformation = BOOL WINAPI(DWORD count, char** arguments, char** answer);
using DetectReadPciSlotInformation = LONG WINAPI(ULONG bus, ULONG slot, ULONG offset, ULONG length, void* data);

void SetupStartNetDetect()
{
    WinService("NetDetect", SERVICE_START).Start();
}

bool SetupOpenNetDetect()
{
    return WinFileHandle(CreateFileA("\\\\.\\NetDTect", 0, 0, nullptr, OPEN_EXISTING, 0, nullptr)) != nullptr;
}

int CountPciBuses()
{
    int buses = 0;
    for (int n = 0;; ++n) {
        const WinKey adapter = WinKey::Open(Format("HARDWARE\\DESCRIPTION\\System\\MultifunctionAdapter\\%d", n));
        if (!adapter)
            return buses;
        buses += adapter["Identifier"] == "PCI";
    }
}

class PciReader {
public:
    explicit operator bool() const { return identify && read; }

    /// Empty if nothing is there.
    std::string HardwareId(int bus, int device, int function) const
    {
        std::string numbers[] = {std::to_string(bus), std::to_string(device), std::to_string(function)};
        char* arguments[] = {numbers[0].data(), numbers[1].data(), numbers[2].data()};
        char* answer = nullptr;
        int vendor, model;
        if (!identify(std::size(arguments), arguments, &answer) || !answer ||
            std::sscanf(answer, R"({"%d","%d"})", &vendor, &model) != 2)
            return "";
        const auto word = [&](ULONG offset) {
            WORD value = 0;
            read(bus, device + function * DEVICES_PER_BUS, offset, sizeof value, &value);
            return value;
        };
        return Format("VEN_%04X&DEV_%04X&SUBSYS_%04X%04X", vendor, model, word(SUBSYSTEM_OFFSET),
                      word(SUBSYSTEM_VENDOR_OFFSET));
    }

private:
    WinLibrary setup = WinLoadSystemLibrary("SETUPDLL.DLL");
    WinLibrary detection = WinLoadSystemLibrary("NETDTECT.DLL");
    GetPciInformation* identify = WinExport<GetPciInformation>(setup, "GetPciInformation");
    DetectReadPciSlotInformation* read =
        WinExport<DetectReadPciSlotInformation>(detection, "DetectReadPciSlotInformation");
};

} // namespace

std::optional<std::string> SetupScanPciBusesNt4()
{
    SetupStartNetDetect();
    if (!SetupOpenNetDetect())
        return std::nullopt;
    const PciReader pci;
    if (!pci)
        return std::nullopt;
    const SetupControlIds listed(SetupLibraryPackage());
    const std::string makers = Format("VEN_%04X", MAKER_VENDOR);
    for (int bus = 0, buses = CountPciBuses(); bus < buses; ++bus)
        for (int device = 0; device < DEVICES_PER_BUS; ++device)
            for (int function = 0; function < FUNCTIONS_PER_DEVICE; ++function)
                if (const std::string id = pci.HardwareId(bus, device, function);
                    id.starts_with(makers) || listed.Match(id))
                    return id;
    return "";
}
