// What happens to the hardware context when its device starts and stops.
#pragma once

#include "hardware/context.h"

/// Finds the codec family, fills the operation table, records the resources and connects the interrupt. A device of
/// no known family starts, but cannot be opened; one that is not of the family that the registry names is refused with
/// STATUS_DEVICE_CONFIGURATION_ERROR, before anything touches it. `resources` may be null.
NTSTATUS HwSelectCodecFamily(HwContext& hw, const CM_RESOURCE_LIST* resources);

void HwReleaseInterrupt(HwContext& hw);

/// Gives back all that the selection took, the interrupt included, and what a back-end keeps between opens.
void HwReleaseResources(HwContext& hw);
