// The remover's work on devices, services and their keys. It passes over whatever will not go.
#pragma once

#include "tools/common/removal.h"

enum class RmvWhose { MAKERS, ANYONES };

// Windows 95, 98 and ME. The modem walks answer whether a modem of the makers has been found.
bool RmvRemoveModems95(RmvContext& context, RmvWhose whose);
bool RmvRemoveModems98(RmvContext& context, RmvWhose whose);
void RmvRemoveMakerDevices98(const RmvContext& context);
void RmvRemoveNtmpDevices();
void RmvCleanRegistry9x(const RmvContext& context);
void RmvDeleteWdmModemKeys();

// The NT family.
void RmvRemoveUnimodemAudio();
void RmvRemoveControllerlessPorts();

/// The driver services of all generations, then the keys that they used.
void RmvRemoveDriverServices(const RmvContext& context);
void RmvDeleteLegacyDeviceKeys();
