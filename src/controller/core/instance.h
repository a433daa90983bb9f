// The current instance, through which every module reaches its state.
#pragma once

#include "base/core.h"

void CoreMakeCurrent(ModemInstance* instance);
ModemInstance& CoreCurrentInstance();
