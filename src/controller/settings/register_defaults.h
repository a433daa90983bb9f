// The built-in register tables, which are also the settings of the United States.
#pragma once

#include "controller/settings/registers.h"

constexpr RegisterDescriptor Ranged(Reg number, uint8_t defaultValue, uint8_t minimum, uint8_t maximum)
{
    return {static_cast<uint8_t>(number), defaultValue, maximum, minimum};
}

constexpr RegisterDescriptor Unranged(Reg number, uint8_t defaultValue)
{
    return Ranged(number, defaultValue, 2, 1);
}

/// Stored profiles keep their values in this order.
inline constexpr RegisterDescriptors BUILT_IN_DESCRIPTORS{
    Ranged(Reg::AUTO_ANSWER_RINGS, 0, 0, 255),
    Unranged(Reg::RING_COUNT, 0),
    Ranged(Reg::ESCAPE_CHAR, 43, 0, 255),
    Ranged(Reg::CR_CHAR, 13, 0, 127),
    Ranged(Reg::LF_CHAR, 10, 0, 127),
    Ranged(Reg::BACKSPACE_CHAR, 8, 0, 255),
    Ranged(Reg::BLIND_DIAL_WAIT, 3, 3, 255),
    Ranged(Reg::CARRIER_WAIT, 50, 1, 255),
    Ranged(Reg::COMMA_PAUSE, 2, 0, 255),
    Ranged(Reg::CARRIER_LOSS_WAIT, 45, 0, 255),
    Ranged(Reg::CARRIER_LOSS_DELAY, 14, 1, 255),
    Ranged(Reg::DTMF_DURATION, 55, 50, 255),
    Ranged(Reg::ESCAPE_GUARD, 50, 0, 255),
    Unranged(Reg::COMMAND_OPTIONS, 0x8A),
    Ranged(Reg::TEST_TIMER, 0, 0, 255),
    Ranged(Reg::SYNC_CHAR, 0, 0, 255),
    Ranged(Reg::CIRCUIT_OPTIONS, 48, 0, 255),
    Ranged(Reg::SPEAKER_OPTIONS, 70, 0, 255),
    Unranged(Reg::LINE_TONE_OPTIONS, 0x28),
    Unranged(Reg::MODE_OPTIONS, 0x49),
    Unranged(Reg::PROTOCOL_OPTIONS, 0xA2),
    Ranged(Reg::FLASH_TIME, 70, 0, 255),
    Ranged(Reg::INACTIVITY_TIMER, 0, 0, 255),
    Unranged(Reg::REPORT_OPTIONS, 0x0A),
    Ranged(Reg::S32, 10, 0, 255),
    Ranged(Reg::S33, 0, 0, 5),
    Ranged(Reg::CALLING_TONE, 0, 0, 1),
    Ranged(Reg::FALLBACK_ACTION, 7, 0, 7),
    Ranged(Reg::LINE_RATE, 0, 0, 19),
    Ranged(Reg::HANG_UP_WAIT, 2, 0, 255),
    Unranged(Reg::FLOW_OPTIONS, 0x03),
    Unranged(Reg::BREAK_OPTIONS, 0x28),
    Unranged(Reg::COMPRESSION_OPTIONS, 0x6B),
    Ranged(Reg::S42, 1, 0, 1),
    Ranged(Reg::S43, 1, 0, 1),
    Ranged(Reg::V42_NEGOTIATION, 7, 0, 128),
    Ranged(Reg::V8_CALL_FUNCTION, 27, 0, 27),
    Ranged(Reg::MODULATIONS_LOW, 31, 0, 31),
    Ranged(Reg::MODULATIONS_MIDDLE, 95, 0, 95),
    Ranged(Reg::MODULATIONS_HIGH, 7, 0, 7),
    Unranged(Reg::DIAL_OPTIONS, 0x2F),
    Ranged(Reg::DIAL_TONE_WAIT, 2, 2, 255),
    Ranged(Reg::CALL_WAITING_LEVEL, 35, 0, 255),
    Unranged(Reg::COUNTRY_DIAL_OPTIONS, 0x00),
    Unranged(Reg::V92_OPTIONS, 0x02),
    Unranged(Reg::ANSWER_DELAY, 30),
    Ranged(Reg::SYMBOL_RATES_LOW, 255, 0, 255),
    Ranged(Reg::PCM_RATE_LIMIT, 0, 0, 25),
    Ranged(Reg::S62, 0, 0, 6),
    Ranged(Reg::BREAK_LENGTH, 30, 0, 254),
    Unranged(Reg::CALLER_ID_MODE, 0x00),
    Ranged(Reg::DISTINCTIVE_RING, 0, 0, 255),
    Unranged(Reg::EXTENDED_REPORT_OPTIONS, 0x00),
    Ranged(Reg::DIAL_PUMP_OPTION, 0, 0, 1),
    Ranged(Reg::NEGOTIATION_TIME, 5, 1, 30),
    Ranged(Reg::SPEAKER_DELAY, 5, 0, 255),
    Ranged(Reg::DATA_TX_LEVEL, 10, 6, 25),
    Ranged(Reg::FAX_TX_LEVEL, 10, 6, 25),
    Ranged(Reg::DTMF_LEVEL, 6, 5, 25),
    Ranged(Reg::DTMF_HIGH_LEVEL, 0, 0, 25),
    Ranged(Reg::RESULT_OPTIONS, 129, 0, 255),
    Ranged(Reg::CALLER_ID_TIME, 15, 0, 255),
    Unranged(Reg::PERMISSION_OPTIONS, 0x0F),
};

/// The values of a register and of those that follow it.
struct RegisterRun {
    Reg first;
    std::initializer_list<uint32_t> values;
};

consteval ExtRegisterValues WithRuns(ExtRegisterValues registers, std::initializer_list<RegisterRun> runs)
{
    for (const RegisterRun& run : runs) {
        int index = ExtIndex(run.first);
        for (const uint32_t value : run.values)
            registers[index++] = value;
    }
    return registers;
}

// clang-format off
/// Registers not listed are 0.
inline constexpr ExtRegisterValues BUILT_IN_EXT_REGISTERS = WithRuns({}, {
    {Reg::MODULATION_OPTIONS, {0xFFFF3971}},
    {Reg::BAND_EDGE_THRESHOLD, {350}},
    {Reg::V92_START_OPTIONS, {0xB}},
    {Reg::DATA_FORMAT, {0xFFFFFF03}},
    {Reg::LINK_OPTIONS, {0xF}},
    {Reg::SYMBOL_RATES, {0x1FF}},
    {Reg::LINE_RATES, {0xFFFFFFF}},
    {Reg::RECEIVER_OPTIONS, {0xA01FFFBF}},
    {Reg::RATE_THRESHOLD_SCALE, {256}},
    {Reg::LAPM_OPTIONS, {0x20E38FFE}},
    {Reg::CODEC_DELAY, {51}},
    {Reg::MNP_OPTIONS, {0x30021E}},
    {Reg::CALL_FUNCTION, {0x61108901}},
    {Reg::PCM_RATES, {0x3FFFFFE}},
    {Reg::COMPRESSION_PARAMETERS, {0xD0C}},
    {Reg::PCM_UPSTREAM_RATES, {0x7FFFF}},
    {Reg::BLIND_DIAL_MAP, {0x332100}},
    {Reg::PULSE_MAKE, {39}},
    {Reg::PULSE_BREAK, {61}},
    {Reg::PULSE_PAUSE, {700}},
    {Reg::DIAL_TONE_GAP, {120}},
    {Reg::DTMF_ON, {95}},
    {Reg::DTMF_OFF, {95}},
    {Reg::CALL_PROGRESS_THRESHOLD, {100}},
    {Reg::MODEM_SIGNAL_LEVEL, {45}},
    {Reg::DIAL_TONE_BANDS, {245, 650}},
    {Reg::DIAL_TONE_TIME, {1000}},
    {Reg::DIAL_TONE_LEVEL, {30}},
    {Reg::RING_MIN_FREQUENCY, {15}},
    {Reg::RING_MAX_FREQUENCY, {67}},
    {Reg::RING_MIN_ON, {300}},
    {Reg::RING_MAX_ON, {5000}},
    {Reg::RING_MIN_OFF, {750}},
    {Reg::RING_MAX_OFF, {8000}},
    {Reg::RINGBACK_BANDS, {440, 440, 480, 480}},
    {Reg::RINGBACK_CADENCE, {600, 2400, 300, 4400, 0, 10000, 0, 10000}},
    {Reg::BUSY_BANDS, {380, 650}},
    {Reg::BUSY_CADENCE, {180, 1000, 180, 1000, 180, 1000, 180, 1000}},
    {Reg::REORDER_CADENCE, {100, 350, 100, 350, 100, 350, 100, 350}},
    {Reg::RINGBACK_LEVEL, {43}},
    {Reg::BUSY_LEVEL, {43}},
    {Reg::REORDER_LEVEL, {43}},
    {Reg::SECONDARY_DIAL_LEVEL, {43}},
    {Reg::OVERCURRENT_THRESHOLD, {140}},
    {Reg::HARDWARE_CONFIGURATION, {0x10}},
    {Reg::LINE_SETTING_FIRST, {60}},
});
// clang-format on
