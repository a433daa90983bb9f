// What the codecs that switch the line through GPIO pins have in common: the Jarnell and the Si3038 on AC'97, and the
// Jarnell and the Falburn on HD Audio.
#pragma once

#include "hardware/chips/chip_sets.h"

struct GpioCodecState {
    uint16_t codecControlShadow;
    uint32_t daaModeBits;
    /// A manual off-hook has started the watch on the line, and the faults that it has counted since.
    bool watching;
    uint16_t faultCount;
    /// The Falburn's last reading of the loop current, and when it last went on hook.
    uint16_t lineValue;
    uint32_t relayTick;
    char identity[28];
};

inline GpioCodecState& GpioCodec(HwContext& hw)
{
    return hw.chip.As<GpioCodecState>();
}

/// The vendor control register, of which `codecControlShadow` is the copy.
namespace DaaControl {
constexpr uint16_t HIGH_RING_THRESHOLD = Bit(0);
constexpr uint16_t RINGER_IMPEDANCE = Bit(2);
constexpr BitField DC_TERMINATION{3, 2};
constexpr uint16_t COMPLEX_IMPEDANCE = Bit(5);
constexpr uint16_t SLOW_ON_HOOK = Bit(7);
constexpr uint16_t LINE_MONITOR = Bit(10);
constexpr BitField SPEAKER{12, 4};
constexpr uint16_t POWER_UP = 0xF200;
} // namespace DaaControl

/// The line-side configuration register.
namespace DaaOptions {
constexpr uint16_t CURRENT_LIMIT = 0x0018;
constexpr BitField LINE_VOLTAGE{5, 2};
} // namespace DaaOptions

/// Two more registers' bits: the current gauge in the line status, and the one that waives the current limit.
constexpr BitField LOOP_CURRENT_GAUGE{2, 4};
constexpr uint16_t CURRENT_LIMIT_WAIVED = Bit(7);
constexpr int32_t OVERLOAD_MA = 145;

/// The control and the options word under a DaaMode.
uint16_t DaaControlFor(uint16_t control, uint32_t mode);
uint16_t DaaOptionsFor(uint16_t options, uint32_t mode);

/// Writes the pins and waits until they read so.
void SettleGpio(HwContext& hw, uint16_t pins);

/// The current in mA from the three registers that bear on it.
int32_t GaugedLoopCurrent(HwContext& hw, uint32_t lineStatus, uint32_t options, uint32_t limiter);
/// What the core is told of it.
int32_t ReportedLoopCurrent(const HwContext& hw, int32_t current);
/// Counts the readings without current while the line is watched; true when there have been too many.
bool LineHasDied(GpioCodecState& codec, int32_t current);
/// The chip stays powered down until an application writes.
void AwaitReinitialisation(HwContext& hw);

/// Sets the chip's name from its revision register; `plus` marks the later silicon of revision F.
void NameByRevision(HwContext& hw, const char* bus, uint16_t revision, bool plus);
constexpr BitField SILICON_REVISION{0, 4};
constexpr uint32_t REVISION_F = 6;

/// One line of a register dump; `gpioNumber` is the register that is read through the pins.
void PrintCodecRegister(HwContext& hw, uint32_t number, uint32_t gpioNumber);

/// The Jarnell's debug codes: 0x100rr prints a register, 0x2rrvvvv writes one.
void PokeByCommand(HwContext& hw, uint32_t code, bool (*isRegister)(uint32_t number));
