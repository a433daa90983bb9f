// The line side (DAA) that the Pellask, Corvane, Halvet and Brisell chips share. Its 8-bit registers lie behind the
// isolation barrier and are reached through three of the codec's, whose numbers differ from chip to chip.
#pragma once

#include "hardware/chips/chip_sets.h"

/// Where a chip has the codec registers that concern its line side.
struct LineSideMap {
    uint16_t status, access, result;
    uint16_t trim, gauge;
    uint16_t ringControl, shortestRingPeriod, longestRingPeriod;
    uint16_t pulseControl, pulseTiming;
};

enum class LineReg : uint8_t {
    POWER = 1,
    CALLER_ID_PATH = 2,
    TERMINATION = 3,
    IMPEDANCE = 4,
    BIAS = 5,
    RECEIVE_GAIN = 6,
    TRANSMIT_GAIN = 7,
    FAULT_LATCH = 10,
    SEIZURE = 12,
    LOOP_VOLTAGE = 20,
    IDLE_VOLTAGE = 21,
    REVISION = 22,
    FAULTS = 23,
    ENABLE = 27,
};

/// The bits of LineSideMap::status.
constexpr uint16_t LINE_SIDE_AWAKE = Bit(2);
constexpr uint16_t LINE_SIDE_FAULT = Bit(8);
constexpr uint16_t LINE_SIDE_ACCESS_DONE = Bit(12);

/// Values of LineSideMap::trim and LineSideMap::ringControl.
constexpr uint16_t TRIM_POWERED_DOWN = 0x0FD2;
constexpr uint16_t RING_DETECTOR_IDLE = 0x0300;
constexpr uint16_t RING_DETECTOR_ON = 0x0304;

constexpr uint32_t LINE_SIDE_WAKING_MS = 500;
/// How long a seizure waits for a ring to end.
constexpr uint32_t LONGEST_RING_MS = 3000;

/// What these chips, which cannot measure it, report as the loop current.
constexpr int32_t NOMINAL_LOOP_CURRENT_MA = 20;

class LineSide {
public:
    /// The values of a DAA mode's termination field.
    enum class Termination { UNCHANGED, FIRST, SECOND, THIRD };

    LineSide(HwContext& context, const LineSideMap& registers) : hw(context), map(registers) {}

    uint16_t Codec(uint32_t number) const { return hw.ops.readCodecRegister(hw, number); }
    void SetCodec(uint32_t number, uint16_t value) const { hw.ops.writeCodecRegister(hw, number, value); }
    bool Has(uint16_t statusBit) const { return Codec(map.status) & statusBit; }

    void Write(LineReg number, uint8_t value) const;
    /// Writes again every 10 ms until the value reads back, for at most three seconds.
    void WriteConfirmed(LineReg number, uint8_t value) const;
    /// Tries ten times for an answer that names the register; failing that, the last answer's value.
    uint8_t Read(LineReg number) const;
    /// The same without waiting; nothing if it fails.
    std::optional<uint8_t> TryRead(LineReg number) const;
    /// One attempt, waiting for the access; the whole result register.
    uint16_t ReadOnce(LineReg number, uint32_t limitMs = 200) const;
    /// One attempt, with a fixed pause in place of the wait.
    uint8_t ReadAfter(LineReg number, uint32_t pauseMs) const;

    /// One round of the sequence that starts the line side; answers whether it has woken.
    bool Kick() const;
    uint32_t Gauge() const;
    /// Without a value the chip trims itself.
    void SetTrim(std::optional<uint32_t> value) const;
    /// From sixteen readings.
    void TrimByMeanGauge() const;
    /// The last steps of waking.
    void Start() const;

    void SetCallerIdPath(bool on) const;
    void SetBias() const;
    /// Sets the bias and both gains, and turns the signal path on.
    void Enable(uint8_t gain) const;
    /// `thirdTermination` is the chip's value for Termination::THIRD.
    Termination SetDaaMode(uint32_t mode, uint8_t thirdTermination) const;
    /// From the country's range of ring frequencies.
    void SetRingTiming(uint32_t country) const;
    /// Leaves `chipMode` and `chipVariant` in the instance, and the revision as the text's last character.
    void PublishRevision(std::span<char> text) const;

    /// Brazil's loop needs these around the closing of the hook, and before its opening.
    void PrepareBrazilSeizure() const;
    void LatchBrazilSeizure() const;
    void ReleaseBrazilSeizure() const;

    /// Has the chip dial the digit in the context.
    void PulseDigit() const { PulseDigit(hw.pulseCount, hw.makeMs, hw.breakMs); }
    void PulseDigit(uint8_t count, uint8_t makeMs, uint8_t breakMs) const;

    /// Prints one register, or with ALL_REGISTERS a table of them.
    void Dump(uint32_t number, uint32_t tableLimitMs = 200) const;
    static constexpr uint32_t ALL_REGISTERS = 255;

    HwContext& hw;
    const LineSideMap& map;

private:
    void StartRead(LineReg number) const;
};

/// The status records that a line side serves itself, for chips whose registers may need passive level.
template <const LineSideMap& MAP>
struct LineSideRequests {
    static void Handle(HwContext& hw, const StatusRecord& record)
    {
        if (record.Is(Status::LINE_REQUEST, LineRequest::READ_REGISTER))
            Dump(hw, record.Get<uint32_t>(2));
        else if (record.Is(Status::LINE_REQUEST, LineRequest::WRITE_REGISTER))
            Write(hw, record.Get<uint8_t>(2) << 8 | record.Get<uint8_t>(3));
        else
            Dial(hw, record);
    }

    static void Dial(HwContext& hw, const StatusRecord& record)
    {
        if (!record.Is(Status::DIALLING, DialEvent::PULSE_DIGIT))
            return;
        hw.pulseCount = record.Get<uint8_t>(2);
        hw.makeMs = record.Get<uint8_t>(3);
        hw.breakMs = record.Get<uint8_t>(4);
        if (hw.pulseCount != 0)
            Pulse(hw, hw.pulseCount << 16 | hw.makeMs << 8 | hw.breakMs);
    }

private:
    static void Pulse(HwContext& hw, uint32_t countMakeBreak)
    {
        if (!HwDeferred<Pulse>(hw, countMakeBreak))
            LineSide(hw, MAP).PulseDigit(countMakeBreak >> 16, countMakeBreak >> 8, countMakeBreak);
    }

    static void Dump(HwContext& hw, uint32_t number)
    {
        if (!HwDeferred<Dump>(hw, number))
            LineSide(hw, MAP).Dump(number);
    }

    static void Write(HwContext& hw, uint32_t numberAndValue)
    {
        if (!HwDeferred<Write>(hw, numberAndValue))
            LineSide(hw, MAP).Write(static_cast<LineReg>(numberAndValue >> 8), numberAndValue);
    }
};
