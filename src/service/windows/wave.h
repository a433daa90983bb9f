// The wave mapper's output and input.
#pragma once

#include "service/host.h"

/// Null if the device does not open.
std::unique_ptr<SvcWave> SvcOpenWaveDevice(SvcWaveDirection direction, int hertz);
