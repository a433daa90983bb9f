// Transmeta processors translate code, and can be told where a driver's image lies while its port is open.
#pragma once

#include "base/types.h"

#include <optional>

struct CpuNotice {
    bool enabled;
    /// Of the registration, while there is one.
    std::optional<uint32_t> handle;
};

void DrvDetectCpuFeature(CpuNotice& notice);

/// These do nothing on any other processor. Passive level.
void DrvCpuNotifyOpen(CpuNotice& notice);
void DrvCpuNotifyClose(CpuNotice& notice);
