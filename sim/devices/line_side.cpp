#include "sim/devices/line_side.h"

#include "sim/kernel/machine.h"

namespace sim {
namespace {

constexpr uint16_t STATUS_AWAKE = Bit(2), STATUS_FAULT = Bit(8), STATUS_ACCESS_DONE = Bit(12);
constexpr uint16_t ACCESS_WRITE = Bit(15);
constexpr BitField ACCESS_REGISTER{8, 6};
constexpr Duration ACCESS_TIME = 60us;
/// The last two words of the start-up sequence, and the one that powers down.
constexpr uint16_t TRIM_ARM = 0xD7D2, TRIM_START = 0x17D2, TRIM_OFF = 0x0FD2;
/// Ten, in Gray code.
constexpr uint16_t GAUGE_READING = 0b01111 << 10;
constexpr uint16_t PULSE_START = Bit(4);
constexpr BitField PULSE_COUNT{0, 4};

enum : size_t { CALLER_ID_PATH = 2, LOOP_VOLTAGE = 20, IDLE_VOLTAGE = 21, REVISION = 22, FAULTS = 23 };
constexpr uint8_t CALLER_ID_PATH_OPEN = 0x08, FAULT_NO_CURRENT = Bit(5);

Scheduler& TheScheduler()
{
    return TheMachine().scheduler;
}

} // namespace

uint8_t LineSideModel::Measure(size_t number) const
{
    switch (number) {
    case LOOP_VOLTAGE: return lineDead ? 0 : extensionOffHook ? 140 : 160;
    case IDLE_VOLTAGE: return lineDead ? 0 : extensionOffHook ? 127 : 200;
    case REVISION: return revision;
    case FAULTS: return lineDead && hook ? FAULT_NO_CURRENT : 0;
    default: return registers[number];
    }
}

uint16_t LineSideModel::Read(Role role)
{
    switch (role) {
    case Role::STATUS: {
        const bool done = accessDone && TheScheduler().Now() >= *accessDone;
        return (awake ? STATUS_AWAKE : 0) | (done ? STATUS_ACCESS_DONE : 0) | (lineDead && hook ? STATUS_FAULT : 0);
    }
    case Role::RESULT: return result;
    case Role::TRIM: return trim;
    case Role::GAUGE: return awake ? GAUGE_READING : 0;
    case Role::PULSE_TIMING: return pulseTiming;
    default: return 0;
    }
}

void LineSideModel::Write(Role role, uint16_t value)
{
    if (role == Role::ACCESS && awake) {
        const size_t number = ACCESS_REGISTER.Of(value);
        if (value & ACCESS_WRITE)
            registers[number] = uint8_t(value);
        else
            result = uint16_t(ACCESS_REGISTER.Placed(uint32_t(number)) | Measure(number));
        accessDone = TheScheduler().Now() + ACCESS_TIME;
    } else if (role == Role::TRIM) {
        awake |= std::exchange(trim, value) == TRIM_ARM && value == TRIM_START;
        if (value == TRIM_OFF)
            Sleep();
    } else if (role == Role::PULSE_TIMING) {
        pulseTiming = value;
    } else if (role == Role::PULSE_CONTROL) {
        dial.Send(value & PULSE_START ? int(PULSE_COUNT.Of(value)) : 0, 1ms * (pulseTiming >> 8),
                  1ms * (pulseTiming & 0xFF));
    }
}

void LineSideModel::SetHook(bool closed)
{
    hook = closed;
    UpdateLoop();
}

void LineSideModel::Sleep()
{
    awake = false;
    registers = {};
    accessDone.reset();
    UpdateLoop();
}

void LineSideModel::UpdateLoop()
{
    const bool closed = awake && hook && !dial.Breaking();
    seizures += closed && !jack.OffHook();
    jack.SetOffHook(closed);
}

void LineSideModel::Gate(Samples rx, Samples tx) const
{
    if (!jack.OffHook())
        std::ranges::fill(tx, 0);
    if (!jack.OffHook() && !(registers[CALLER_ID_PATH] & CALLER_ID_PATH_OPEN))
        std::ranges::fill(rx, 0);
}

} // namespace sim
