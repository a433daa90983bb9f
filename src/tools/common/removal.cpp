// What the 32-bit and the 64-bit remover both do.
#include "tools/common/removal.h"

#include "tools/common/clean_up.h"
#include "tools/common/places.h"
#include "win/system.h"

namespace {

constexpr const char* VANTREL_SETTINGS_KEY = "Software\\Vantrel\\Tarvelink";
constexpr Words SETTINGS_KEYS = {OSTREL_KEY, NORVA_KEY, VANTREL_SETTINGS_KEY};

std::string RmvReadModemType()
{
    for (const char* path : SETTINGS_KEYS)
        if (const auto type = WinKey::Open(path).Text("ModemType"))
            return *type;
    return "";
}

bool ReadFlag(const WinKey& settings, const char* name, bool ifMissing)
{
    const auto text = settings.Text(name);
    return text ? Upper(*text) != "N" : ifMissing;
}

} // namespace

RmvContext RmvReadMakerSettings()
{
    const std::string type = RmvReadModemType();
    const WinKey settings = WinKey::Open(type == "3" ? VANTREL_SETTINGS_KEY : type == "4" ? NORVA_KEY : OSTREL_KEY);
    return {.cleanUpRegistry = ReadFlag(settings, "CleanUpRegistry", true),
            .cabsFlag = ReadFlag(settings, "CabsFlag", false),
            .extraManufacturer = Upper(settings["Mfg"])};
}

void RmvRemoveModemsNt(RmvContext& context)
{
    const std::string olderModem = SetupOlderModemName(WinOsClass() == OsClass::NT4 ? "Zqmodem" : "Zqmodem5");
    WinDevices::InProfile(MODEM_CLASS).RemoveIf([&](const WinDevice& modem) {
        const WinKey key = modem.DriverKey();
        const auto maker = key.Text("Manufacturer");
        const bool ours = maker && context.MakersFrom(ALL_MAKERS).NamedIn(*maker);
        if (!ours && !(maker && Contains(key["DriverDesc"], olderModem)))
            return false;
        context.responsesKeyName = key.Text("ResponsesKeyName").value_or(context.responsesKeyName);
        return !(ours && Contains(Upper(key["FriendlyName"]), "VANTREL BLUETOOTH MODEM"));
    });
}

void RmvDeleteMakerKeys(const RmvContext& context)
{
    if (context.cleanUpRegistry) {
        for (const char* path : SETTINGS_KEYS)
            RmvDeleteKeyTree(path);
        WinKey::Open(VANTREL_KEY, KEY_ALL_ACCESS).DeleteValues({"CleanUpRegistry", "CabsFlag", "ModemType"});
    }
    RmvDeleteKeyTree("Software\\Ostrel Technologies");
    RmvDeleteKeyTree("Software\\GenericTarvelinkUninstallInfo");
}

void RmvDeleteKeyTree(const std::string& path)
{
    if (!WinDeleteKeyTree(path) && WinKey::Open(path))
        OutputDebugStringA("RegDeleteKey failed\n");
}
