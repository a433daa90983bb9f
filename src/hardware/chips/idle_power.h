// The idle power-down of the Vandry and the Tolmere group: asleep after 15 s on hook, awake at a ring or a write.
#pragma once

#include "hardware/back_end.h"

/// `samplesAsleep` in the context tells whether the chip is powered down.
struct IdleTimer {
    static constexpr uint32_t IDLE_MS = 15'000;

    void Restart() { activityTick = DrvTickMs(); }

    void MarkAwake(HwContext& hw)
    {
        Restart();
        hw.samplesAsleep = wakeRequested = false;
        hw.lastServiceTick = activityTick;
    }

    /// For the watchdog. `wake` ends with MarkAwake; a null `sleep` keeps the chip awake.
    void Watch(HwContext& hw, void (*sleep)(HwContext&), void (*wake)(HwContext&))
    {
        if (hw.samplesAsleep) {
            if (DrvTakeWriteActivity() || wakeRequested || hw.offHook)
                wake(hw);
        } else if (hw.offHook || DrvTakeWriteActivity()) {
            Restart();
        } else if (sleep && DrvTickMs() - activityTick >= IDLE_MS) {
            sleep(hw);
            wakeRequested = false;
            hw.samplesAsleep = true;
        }
    }

    uint32_t activityTick;
    /// Set by the interrupt routine.
    std::atomic<bool> wakeRequested;
};
