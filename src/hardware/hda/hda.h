// What the HD Audio back-end shares with the chip sets of its codecs.
#pragma once

#include "hardware/chips/chip_sets.h"

/// One of the bus driver's DMA engines. All zero while there is none.
struct HdaEngine {
    HANDLE handle;
    uint32_t* frames;
    uint32_t* positionRegister;
    uint8_t streamId;
};

struct HdaState {
    uint8_t codecAddress;
    uint32_t codecId;
    HdaEngine capture, render;
    uint32_t* wallClockRegister;
    /// As last given to HwOps::writeGpio.
    uint16_t gpioOutputs;
    /// Runs before each watchdog check; may be null.
    void (*chipWatchdogHook)(HwContext&);

    // A train of dial pulses.
    uint32_t pulseStartClock, lastClock;
    int pulsesBeforeLast, scheduledPulse;
    uint8_t pulseBreakMs, pulseMakeMs;
};

inline HdaState& Hda(HwContext& hw)
{
    return hw.backEnd.As<HdaState>();
}

/// Registers of the Jarnell and the Falburn that the back-end knows too.
constexpr uint16_t HDA_LINE_POWER = 2, HDA_GPIO_STATUS = 9, HDA_MODEM_MISC = 11;

void HdaSetCodecPower(HwContext& hw, PowerLevel level);

void JarnellHdaInstallOps(HwContext& hw);
void FalburnInstallOps(HwContext& hw);
