// Giving a device the package's driver on Windows 2000 and later.
#include "tools/common/driver_update.h"

#include "tools/common/hardware_ids.h"
#include "tools/common/places.h"
#include "win/services.h"

#include <newdev.h>

#include <algorithm>

namespace {

/// How much of an id names the model (down to the subsystem), and how much the chip.
struct IdLengths {
    const char* bus;
    size_t model, chip;
};

constexpr size_t WHOLE = std::string::npos;
constexpr size_t NO_CHIP = 0;

constexpr IdLengths ID_LENGTHS[] = {
    {"PCI", 37, 21},      {"KST", WHOLE, NO_CHIP}, {"PCMCIA", WHOLE, NO_CHIP},
    {"{BE20DDB", 72, 56}, {"HDAUDIO", 49, 33},     {"USB", 21, NO_CHIP},
};

std::string ModelId(const std::string& id)
{
    if (ContainsAny(id, LEGACY_BUSES))
        return '*' + id.substr(id.find('\\') + 1);
    const auto row = std::ranges::find_if(ID_LENGTHS, [&](const IdLengths& r) { return Contains(id, r.bus); });
    return row == std::end(ID_LENGTHS) ? "" : id.substr(0, row->model);
}

std::string ChipId(const std::string& id)
{
    const auto row =
        std::ranges::find_if(ID_LENGTHS, [&](const IdLengths& r) { return r.chip != NO_CHIP && Contains(id, r.bus); });
    return row == std::end(ID_LENGTHS) ? "" : id.substr(0, row->chip);
}

bool Install(const std::string& id, const std::string& inf, const SetupUpdateSteps& steps)
{
    steps.report(inf, "NT5 Inf File");
    const bool installed = steps.install(Widen(id), Widen(inf));
    steps.report(inf, installed ? "Update Succeded" : "Update Failed");
    return installed;
}

} // namespace

bool UpdateWin2KDevice(const std::string& hardwareId, ModemType modemType, const SetupUpdateSteps& steps)
{
    const std::string id = Upper(hardwareId), model = ModelId(id), chip = ChipId(id);
    steps.report(id, "UpdateWin2KDevice");
    if (model.empty())
        return false;

    steps.report(model, "Real HardwareId");
    if (const std::string inf = steps.findInf(model); !inf.empty())
        return Install(model, inf, steps);

    if (chip.empty()) {
        if (modemType == ModemType::TAMBER)
            return Install(model, "zqw2kg.inf", steps);
        steps.report("Cannot find INF file with ID", "Debug");
        return false;
    }
    steps.report(chip, "Partial HardwareId");
    if (const std::string inf = steps.findInf(chip); !inf.empty())
        return Install(chip, inf, steps);
    steps.report("Cannot find INF file with partial ID", "Debug");
    return false;
}

bool SetupUpdateDevices(std::span<const std::string> hardwareIds, ModemType modemType, const SetupUpdateSteps& steps)
{
    SetupRemoveAudioService();
    bool allUpdated = true;
    for (const std::string& id : hardwareIds)
        allUpdated &= UpdateWin2KDevice(id, modemType, steps);
    return allUpdated;
}

bool SetupInstallInf(const std::wstring& hardwareId, const std::wstring& infName)
{
    const WinLibrary library = WinLoadSystemLibrary("NEWDEV.DLL");
    const auto update =
        WinExport<decltype(UpdateDriverForPlugAndPlayDevicesW)>(library, "UpdateDriverForPlugAndPlayDevicesW");
    const std::wstring path = Widen(WinJoin(WinCurrentFolder(), "")) + infName;
    BOOL restartNeeded;
    return update && update(nullptr, hardwareId.c_str(), path.c_str(), INSTALLFLAG_FORCE, &restartNeeded);
}

void SetupRemoveAudioService()
{
    WinService(AUDIO_SERVICE).Delete();
}
