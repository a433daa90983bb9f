// What the 32-bit and the 64-bit remover both do: read what setup recorded, and remove the modems and keys.
#pragma once

#include "tools/common/makers.h"

struct RmvContext {
    Makers MakersFrom(Words names) const { return {names, extraManufacturer}; }

    int modemType = 0; ///< the generation that setup installed last, 1 to 4, or 0 when it recorded none
    bool cleanUpRegistry = true;
    bool cabsFlag = false;
    std::string extraManufacturer;
    bool makerModemFound = false; ///< by the walks of Windows 95, 98 and ME
    std::string responsesKeyName; ///< of the last modem that the NT walk met
};

/// What setup recorded under the maker's key. The type comes first: it chooses the key of the other three.
void RmvReadModemType(RmvContext& context);
void RmvReadCleanUpRegistry(RmvContext& context);
void RmvReadCabsFlag(RmvContext& context);
void RmvReadMfg(RmvContext& context);

/// Removes the makers' modems, present or not, and any that the older driver service names as its own.
void RmvRemoveModemsNt(RmvContext& context);

/// The keys with the settings go only if the package asked for that.
void RmvDeleteMakerKeys(const RmvContext& context);

void RmvDeleteKeyTree(const std::string& path);
