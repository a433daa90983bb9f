// What happens to a receive block before any service sees it. Both steps work in place.
#pragma once

#include "controller/core/sample_path.h"

/// Watches the raw line for reversals, ringing and a settling level, and clips it if that is asked for. Answers the
/// sum of the block as it leaves it.
[[nodiscard]] int32_t CoreWatchLine(CoreHead& core, SamplePathState& path, Samples block);

/// Measures the power, and removes the DC offset, tracked from the block's sum, and any mains hum.
void CoreConditionBlock(CoreHead& core, SamplePathState& path, Samples block, int32_t blockSum);
