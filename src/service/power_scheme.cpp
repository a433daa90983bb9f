#include "service/power_scheme.h"

#include <utility>

void SvcSetCallPowerScheme(SvcHost& host, SvcSavedScheme& saved)
{
    constexpr uint32_t SWITCH_POWER_SCHEME = Bit(0);
    saved = {};
    const bool wanted = host.ReadSetting("", "MiscOptions").value_or(0) & SWITCH_POWER_SCHEME;
    const auto profile = wanted ? host.OpenPowerProfile() : nullptr;
    if (!profile)
        return;
    if (profile->HasGuids()) {
        if ((saved.guid = profile->ActiveGuid()))
            profile->Activate(HIGH_PERFORMANCE_SCHEME);
    } else if ((saved.index = profile->ActiveIndex())) {
        profile->Activate(ALWAYS_ON_SCHEME);
    }
}

void SvcRestorePowerScheme(SvcHost& host, SvcSavedScheme& saved)
{
    const auto [guid, index] = std::exchange(saved, {});
    const auto profile = guid || index ? host.OpenPowerProfile() : nullptr;
    if (!profile)
        return;
    if (guid)
        profile->Activate(*guid);
    else if (index && profile->ActiveIndex() == ALWAYS_ON_SCHEME) // Otherwise the user has chosen another meanwhile.
        profile->Activate(*index);
}
