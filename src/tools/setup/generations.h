// The names by which the product's generations differ.
#pragma once

#include "tools/common/package.h"

struct SetupGeneration {
    const char* makerKey;

    // Windows 2000 and later
    const char* driver;
    const char* service;
    const char* inboxInf; ///< Windows' own INF for the hardware, without extension, which must not win a refresh

    // NT 4
    const char* nt4Driver;

    // Windows 95, 98 and ME
    const char* waveInf;
    Words vxds;
    Words tools;
    Words formerTools; ///< older names of the tools, which are only ever deleted
    Words wdmDrivers;  ///< the patterns of what is installed
    Words wdmCabsFiles;
    Words olderWdmDrivers; ///< the patterns of what is deleted first

    const char* homologationTool;
};

/// A name that a generation lacks is null.
const SetupGeneration& SetupGenerationOf(ModemType type);
