// The line side of the Pellask, Corvane, Halvet and Brisell chips.
#include "hardware/chips/line_side.h"

#include "base/core.h"

#include <algorithm>

namespace {

constexpr uint16_t ACCESS_WRITE = Bit(15);
constexpr BitField ACCESS_REGISTER{8, 6};
constexpr int READ_ATTEMPTS = 10;

bool Names(uint16_t result, LineReg number)
{
    return ACCESS_REGISTER.Of(result) == Raw(number);
}

} // namespace

void LineSide::Write(LineReg number, uint8_t value) const
{
    SetCodec(map.access, ACCESS_WRITE | ACCESS_REGISTER.Placed(Raw(number)) | value);
}

void LineSide::WriteConfirmed(LineReg number, uint8_t value) const
{
    Write(number, value);
    for (const uint32_t start = DrvTickMs(); Read(number) != value && DrvTickMs() - start < 3000;) {
        Write(number, value);
        HwDelayMs(hw, 10);
    }
}

// Reading the status clears the mark of the last access.
void LineSide::StartRead(LineReg number) const
{
    Codec(map.status);
    SetCodec(map.access, ACCESS_REGISTER.Placed(Raw(number)));
}

uint16_t LineSide::ReadOnce(LineReg number, uint32_t limitMs) const
{
    StartRead(number);
    PollUntil(limitMs, [&] { return Has(LINE_SIDE_ACCESS_DONE); });
    return Codec(map.result);
}

uint8_t LineSide::ReadAfter(LineReg number, uint32_t pauseMs) const
{
    StartRead(number);
    HwDelayMs(hw, pauseMs);
    return static_cast<uint8_t>(Codec(map.result));
}

uint8_t LineSide::Read(LineReg number) const
{
    uint16_t result = ReadOnce(number);
    for (int attempt = 1; attempt < READ_ATTEMPTS && !Names(result, number); ++attempt)
        result = ReadOnce(number);
    return static_cast<uint8_t>(result);
}

std::optional<uint8_t> LineSide::TryRead(LineReg number) const
{
    for (int attempt = 0; attempt < READ_ATTEMPTS; ++attempt) {
        StartRead(number);
        if (const uint16_t result = Codec(map.result); Names(result, number))
            return static_cast<uint8_t>(result);
    }
    return std::nullopt;
}

bool LineSide::Kick() const
{
    const RegisterStep steps[] = {{map.trim, 0x2FD2, 5}, {map.trim, 0x1FD2}, {map.trim, 0xD7D2}, {map.trim, 0x17D2, 5}};
    HwRunSequence(hw, steps);
    return Has(LINE_SIDE_AWAKE);
}

uint32_t LineSide::Gauge() const
{
    constexpr BitField GRAY_CODE{10, 5};
    uint32_t binary = 0;
    for (uint32_t gray = GRAY_CODE.Of(Codec(map.gauge)); gray != 0; gray >>= 1)
        binary ^= gray;
    return binary;
}

void LineSide::SetTrim(std::optional<uint32_t> value) const
{
    constexpr BitField TRIM_VALUE{6, 5};
    constexpr uint32_t MANUAL = Bit(5);
    if (value)
        return SetCodec(map.trim, (Codec(map.trim) & ~TRIM_VALUE.Mask()) | (*value | MANUAL) << TRIM_VALUE.shift);
    SetCodec(map.trim, 0xDFD2);
    SetCodec(map.trim, 0x1FD2);
}

// The gauge reads 0 until it has settled, and only the first such reading counts.
void LineSide::TrimByMeanGauge() const
{
    constexpr uint32_t READINGS = 16, ATTEMPTS = 100, MARGIN = 3, LOWEST = 8, HIGHEST = 19;
    uint32_t sum = 0;
    for (uint32_t attempt = 0, counted = 0; attempt < ATTEMPTS && counted < READINGS; ++attempt) {
        const uint32_t reading = Gauge();
        sum += reading;
        counted += reading != 0 || counted == 0;
    }
    const uint32_t value = sum / READINGS + MARGIN;
    SetTrim(value >= LOWEST && value <= HIGHEST ? std::optional(value) : std::nullopt);
}

void LineSide::Enable(uint8_t gain) const
{
    SetBias();
    Write(LineReg::RECEIVE_GAIN, gain);
    Write(LineReg::TRANSMIT_GAIN, gain);
    Write(LineReg::ENABLE, 1);
}

void LineSide::Start() const
{
    constexpr uint8_t RESET = 0x80, RUN = 0x01;
    Write(LineReg::POWER, RESET);
    Write(LineReg::POWER, RUN);
    SetCallerIdPath(false);
}

void LineSide::SetCallerIdPath(bool on) const
{
    Write(LineReg::CALLER_ID_PATH, on ? 0x08 : 0x04);
}

void LineSide::SetBias() const
{
    Write(LineReg::BIAS, hw.chipVariant < 3 ? 0x54 : 0x50);
}

LineSide::Termination LineSide::SetDaaMode(uint32_t mode, uint8_t thirdTermination) const
{
    constexpr uint32_t COMPLEX_IMPEDANCE = Bit(0), CURRENT_LIMIT = Bit(10);
    constexpr BitField TERMINATION{3, 2};
    const uint8_t limit = mode & CURRENT_LIMIT ? 0x18 : 0;
    Write(LineReg::IMPEDANCE, limit | (mode & COMPLEX_IMPEDANCE));

    const auto termination = static_cast<Termination>(TERMINATION.Of(mode));
    const uint8_t values[] = {0, 0x00, 0x04, thirdTermination};
    if (termination != Termination::UNCHANGED)
        Write(LineReg::TERMINATION, values[Raw(termination)]);

    if (hw.countryCode == T35::AUSTRALIA || hw.countryCode == T35::NEW_ZEALAND) {
        Write(LineReg::TERMINATION, 0);
        Write(LineReg::IMPEDANCE, limit | (hw.countryCode == T35::AUSTRALIA ? 0x02 : 0x03));
    }
    return termination;
}

// The periods count quarters of a millisecond, and allow a margin. The registry can set any frequency.
void LineSide::SetRingTiming(uint32_t country) const
{
    constexpr uint32_t COUNTS_PER_SECOND = 4000;
    const auto period = [](uint32_t counts, uint32_t hertz) { return counts / std::max(hertz, 1u); };
    SetCodec(map.shortestRingPeriod, period(COUNTS_PER_SECOND, HwReadCoreRegister(hw, Reg::RING_MAX_FREQUENCY) + 4));
    SetCodec(map.longestRingPeriod, period(country == T35::UNITED_STATES ? 2 * COUNTS_PER_SECOND : COUNTS_PER_SECOND,
                                           HwReadCoreRegister(hw, Reg::RING_MIN_FREQUENCY) - 1));
    SetCodec(map.ringControl, RING_DETECTOR_ON);
}

void LineSide::PublishRevision(std::span<char> text) const
{
    const size_t length = std::string_view(text.data()).size();
    if (length > 0 && hw.chipVariant >= 1 && hw.chipVariant <= 3)
        text[length - 1] = static_cast<char>('0' + hw.chipVariant);
    if (const CoreLock lock(hw); lock) {
        Core().lineInterfaceType = CHIP_MODE_PELLASK;
        Core().lineSideRevision = hw.chipVariant;
    }
}

void LineSide::PrepareBrazilSeizure() const
{
    WriteConfirmed(LineReg::IMPEDANCE, 0x20);
}

void LineSide::LatchBrazilSeizure() const
{
    HwDelayMs(hw, 20);
    WriteConfirmed(LineReg::FAULT_LATCH, 0xC0);
}

void LineSide::ReleaseBrazilSeizure() const
{
    Write(LineReg::FAULT_LATCH, 0x3E);
    Write(LineReg::IMPEDANCE, 0x00);
}

void LineSide::PulseDigit(uint8_t count, uint8_t makeMs, uint8_t breakMs) const
{
    constexpr BitField PULSE_COUNT{0, 4};
    constexpr uint16_t START = Bit(4);
    SetCodec(map.pulseControl, 0);
    SetCodec(map.pulseTiming, makeMs << 8 | breakMs);
    SetCodec(map.pulseControl, PULSE_COUNT.Placed(count));
    SetCodec(map.pulseControl, PULSE_COUNT.Placed(count) | START);
}

void LineSide::Dump(uint32_t number, uint32_t tableLimitMs) const
{
    constexpr uint8_t LAST_LISTED = 24, PER_ROW = 9;
    const auto print = [&](const char* format, uint16_t result) {
        HwPrint(hw, format, ACCESS_REGISTER.Of(result), static_cast<uint8_t>(result));
    };
    HwPrint(hw, "\r\n");
    if (number != ALL_REGISTERS)
        return print("%02X: %02X\r\n", ReadOnce(static_cast<LineReg>(number)));
    for (uint8_t listed = 0; listed <= LAST_LISTED; ++listed) {
        const bool endsRow = listed % PER_ROW == PER_ROW - 1 || listed == LAST_LISTED;
        print(endsRow ? "%02X:%02X \r\n" : "%02X:%02X ", ReadOnce(static_cast<LineReg>(listed), tableLimitMs));
    }
}
