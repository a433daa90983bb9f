// The bus back-ends. Each of these stores its family's operations over the defaults.
#pragma once

#include "hardware/context.h"

/// For the member that `codecType` names.
void Ac97InstallOps(HwContext& hw);
void TolmereInstallOps(HwContext& hw);
void VandryInstallOps(HwContext& hw);
void UsbInstallOps(HwContext& hw);
void HdaInstallOps(HwContext& hw);
void HalvetInstallOps(HwContext& hw);
void CorvaneInstallOps(HwContext& hw);
