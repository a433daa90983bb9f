// What the codecs that switch the line through GPIO pins have in common.
#include "hardware/chips/gpio_codec.h"

uint16_t DaaControlFor(uint16_t control, uint32_t mode)
{
    const auto follow = [&](uint32_t modeBit, uint16_t bit) {
        control = mode & modeBit ? control | bit : control & ~bit;
    };
    follow(DaaMode::COMPLEX_IMPEDANCE, DaaControl::COMPLEX_IMPEDANCE);
    follow(DaaMode::SLOW_ON_HOOK, DaaControl::SLOW_ON_HOOK);
    follow(DaaMode::HIGH_RING_THRESHOLD, DaaControl::HIGH_RING_THRESHOLD);
    follow(DaaMode::RINGER_IMPEDANCE, DaaControl::RINGER_IMPEDANCE);
    return DaaControl::DC_TERMINATION.With(control, DaaMode::DC_TERMINATION.Of(mode));
}

uint16_t DaaOptionsFor(uint16_t options, uint32_t mode)
{
    options = DaaOptions::LINE_VOLTAGE.With(options, DaaMode::LineVoltageCode(mode)) & ~DaaOptions::CURRENT_LIMIT;
    return DaaMode::LimitsCurrent(mode) ? options | DaaOptions::CURRENT_LIMIT : options;
}

void SettleGpio(HwContext& hw, uint16_t pins)
{
    hw.ops.writeGpio(hw, pins);
    hw.ops.waitGpio(hw, pins);
}

int32_t GaugedLoopCurrent(HwContext& hw, uint32_t lineStatus, uint32_t options, uint32_t limiter)
{
    constexpr int32_t LIMIT_MA = 60;
    const int32_t current = LOOP_CURRENT_MA[LOOP_CURRENT_GAUGE.Of(CodecRegister(hw, lineStatus).Read())];
    const bool overloaded = current >= LIMIT_MA && CodecRegister(hw, options).HasAll(DaaOptions::CURRENT_LIMIT) &&
                            !CodecRegister(hw, limiter).Has(CURRENT_LIMIT_WAIVED);
    return overloaded ? OVERLOAD_MA : current;
}

int32_t ReportedLoopCurrent(const HwContext& hw, int32_t current)
{
    constexpr int32_t HARMLESS_MA = 30;
    return hw.codecFlags & CodecFlag::IGNORE_OVERCURRENT ? HARMLESS_MA : current;
}

bool LineHasDied(GpioCodecState& codec, int32_t current)
{
    constexpr int32_t LIVE_MA = 7;
    constexpr int TOLERATED_READINGS = 10;
    if (!codec.watching)
        return false;
    codec.faultCount = current < LIVE_MA ? codec.faultCount + 1 : 0;
    return codec.faultCount > TOLERATED_READINGS;
}

void AwaitReinitialisation(HwContext& hw)
{
    DrvTakeWriteActivity();
    hw.chipReinitPending = true;
    hw.ops.offHookPoll = nullptr;
}

void NameByRevision(HwContext& hw, const char* bus, uint16_t revision, bool plus)
{
    constexpr BitField LINE_SIDE_REVISION{4, 4};
    const auto letter = [](uint32_t number, uint32_t last) {
        return number >= 1 && number <= last ? 'A' + number - 1 : ' ';
    };
    TextWriter(GpioCodec(hw).identity)
        .Format("%s, KX S-Rev:%c%c L-Rev:%c", bus, letter(SILICON_REVISION.Of(revision), 7), plus ? '+' : ' ',
                letter(LINE_SIDE_REVISION.Of(revision), 3));
    hw.chipName = GpioCodec(hw).identity;
}

void PrintCodecRegister(HwContext& hw, uint32_t number, uint32_t gpioNumber)
{
    HwPrint(hw, "%02X: %04X\r\n", number,
            number == gpioNumber ? hw.ops.readGpio(hw) : CodecRegister(hw, number).Read());
}

void PokeByCommand(HwContext& hw, uint32_t code, bool (*isRegister)(uint32_t number))
{
    constexpr uint32_t READ = 1, WRITE = 2, LAST_SHORT_CODE = 0x1'00FF;
    const uint32_t command = code >> (code <= LAST_SHORT_CODE ? 16 : 24);
    const uint8_t number = command == READ ? code : code >> 16;
    if (!isRegister(number))
        return;
    if (command == READ)
        HwPrint(hw, "\r\nRegister 0x%02X = 0x%04X\r\n", number, CodecRegister(hw, number).Read());
    else if (command == WRITE)
        CodecRegister(hw, number).Write(code);
}
