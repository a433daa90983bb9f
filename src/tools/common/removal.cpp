// What the 32-bit and the 64-bit remover both do.
#include "tools/common/removal.h"

#include "tools/common/clean_up.h"
#include "tools/common/package.h"
#include "tools/common/places.h"
#include "win/system.h"

namespace {

constexpr const char* VANTREL_SETTINGS_KEY = "Software\\Vantrel\\Tarvelink";
constexpr Words SETTINGS_KEYS = {OSTREL_KEY, NORVA_KEY, VANTREL_SETTINGS_KEY};

WinKey SettingsKey(const RmvContext& context)
{
    return WinKey::Open(context.modemType == static_cast<int>(ModemType::MDC_VTR)   ? VANTREL_SETTINGS_KEY
                        : context.modemType == static_cast<int>(ModemType::KELVANE) ? NORVA_KEY
                                                                                    : OSTREL_KEY);
}

/// Only the single letter N turns a flag off.
void ReadFlag(const RmvContext& context, const char* name, bool& flag)
{
    if (const auto text = SettingsKey(context).Text(name))
        flag = Upper(*text) != "N";
}

} // namespace

void RmvReadModemType(RmvContext& context)
{
    for (const char* path : SETTINGS_KEYS)
        if (const auto type = WinKey::Open(path).Text("ModemType")) {
            if (type->size() == 1 && *type >= "1" && *type <= "4")
                context.modemType = (*type)[0] - '0';
            return;
        }
}

void RmvReadCleanUpRegistry(RmvContext& context)
{
    ReadFlag(context, "CleanUpRegistry", context.cleanUpRegistry);
}

void RmvReadCabsFlag(RmvContext& context)
{
    ReadFlag(context, "CabsFlag", context.cabsFlag);
}

void RmvReadMfg(RmvContext& context)
{
    context.extraManufacturer = Upper(SettingsKey(context)["Mfg"]);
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
