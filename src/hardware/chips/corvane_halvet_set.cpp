// The Corvane and Halvet chip sets. Their line side sleeps after power-up, and is woken at its first use.
#include "hardware/chips/corvane_halvet_set.h"

#include "hardware/chips/line_side.h"
#include "hardware/pulse_dialling.h"

namespace {

struct Layout {
    LineSideMap lineSide;
    uint16_t hook;
    /// A line that reads below this, often enough, is dead.
    uint8_t liveLoopVoltage;
};

constexpr Layout CORVANE{{0x84, 0x80, 0x7C, 0x78, 0x74, 0xA0, 0xA4, 0xA8, 0xAC, 0xB0}, 0x88, 130};
constexpr Layout HALVET{{6, 5, 4, 3, 2, 13, 14, 15, 16, 17}, 7, 96};
constexpr uint16_t HOOK_CLOSED = Bit(4);

constexpr uint16_t CORVANE_CLOCK = 0x6C, CORVANE_CLOCK_LOCKED = Bit(8), CORVANE_BARRIER = 0xDC;
constexpr uint16_t CORVANE_NO_RING = Bit(1);
constexpr uint16_t HALVET_BARRIER = 10, HALVET_BARRIER_OFF = 0x07, HALVET_BARRIER_ON = 0x27;
constexpr uint16_t HALVET_RING_STATUS = 0x1E, HALVET_RING = Bit(2);
constexpr uint32_t HALVET_FIRST_BYTE_PORT = 0x35, HALVET_LAST_BYTE_PORT = 0x3F, HALVET_INDEXES = 32;
constexpr uint32_t HALVET_IDLE_MS = 15'000;

constexpr RegisterStep CORVANE_CLOCK_START[] = {
    {0x90, 0x8000}, {0x58, 0}, {0x5C, 0x070B}, {CORVANE_CLOCK, 0x0E, 5}, {CORVANE_CLOCK, 0, 5},
};
constexpr RegisterStep CORVANE_POWER_UP[] = {
    {CORVANE_CLOCK, 0x20}, {0x94, 0x01B0}, {0xF8, 0x4012},    {0xB4, 1},
    {0xB8, 0xFFF8},        {0xC8, 0x1313}, {0xC4, 0x9F02},    {0xC0, 0x01C0},
    {0xC0, 0x41C0},        {0x98, 0x11FF}, {CORVANE.hook, 0}, {0xA0, RING_DETECTOR_IDLE},
};
constexpr RegisterStep HALVET_POWER_UP[] = {
    {9, 0x2E02, 5},
    {HALVET_ANALOGUE_POWER, 0x08C7},
    {HALVET_BARRIER, HALVET_BARRIER_OFF},
    {18, 7},
    {19, 0xFFFE},
    {23, 0x1313},
    {22, 0x9F02},
    {21, 0x01C0},
    {21, 0x41C0},
    {11, 0x11FF},
    {HALVET.hook, 0},
    {HALVET_BARRIER, HALVET_BARRIER_ON},
    {13, RING_DETECTOR_IDLE},
};
constexpr RegisterStep CORVANE_POWER_DOWN[] = {
    {0x94, 0x0130, 5},
    {0x78, TRIM_POWERED_DOWN, 50},
    {CORVANE_POWER, 5, 5},
    {CORVANE_POWER, CORVANE_WAKE_ARMED},
};
constexpr RegisterStep CORVANE_RESTART[] = {{CORVANE_POWER, CORVANE_OFF, 5}, {CORVANE_POWER, CORVANE_ON, 5}};
constexpr RegisterStep HALVET_POWER_DOWN[] = {
    {HALVET_BARRIER, HALVET_BARRIER_OFF}, {3, TRIM_POWERED_DOWN, 50},      {13, RING_DETECTOR_IDLE},
    {HALVET_ANALOGUE_POWER, 0x08D7, 5},   {HALVET_ANALOGUE_POWER, 0x08F7}, {HALVET_ANALOGUE_POWER, 0x0837},
    {HALVET_BARRIER, HALVET_BARRIER_ON},
};

/// The bits of S40.
constexpr uint32_t TEST_LINE_IN_USE = Bit(0), WATCH_EXTENSION = Bit(1);

/// A level of the loop voltage, and since when it has stood.
struct Steady {
    uint8_t level;
    uint32_t since;

    void Follow(std::optional<uint8_t> reading, uint32_t now)
    {
        if (reading && *reading != level)
            *this = {*reading, now};
    }
};

struct State {
    char text[32];
    /// The line was taken by hand, and is to be given up when it goes dead.
    bool lineWatchArmed;
    int lowLineCount;
    uint32_t seizeOptions;
    bool thirdDaaMode;
    uint32_t seizureTick;
    Steady baseline, current;
    bool callerIdOn;
    /// The Halvet's line side goes back to sleep when this is long past.
    uint32_t activityTick;
};

class Chip {
public:
    explicit Chip(HwContext& context)
        : hw(context), isHalvet(hw.codecType == CodecType::HALVET), layout(isHalvet ? HALVET : CORVANE),
          line(hw, layout.lineSide), state(hw.chip.As<State>())
    {}

    bool Init();
    void Shutdown();
    bool Identify();
    bool Power(PowerLevel level);
    bool ConfigureCountry(uint32_t country);
    void SetDaaMode(uint32_t mode);
    void HookSwitch(int32_t hookState);
    int32_t OffHookPoll();
    uint8_t RingStatus();
    void CallerIdOn() { SetCallerId(true); }
    void CallerIdOff() { SetCallerId(false); }
    void HandleMessage(StatusRecord& record);
    void DumpRegisters();
    void PokeRegister(uint32_t code);

private:
    /// The line side, woken and set up for the country if it slept.
    const LineSide& Awake();
    bool WakeLineSide();
    void SleepLineSide();
    void SetHookBit(bool closed);
    bool Ringing() const;
    bool OnBrazilWatch() const { return !isHalvet && state.lineWatchArmed && hw.countryCode == T35::BRAZIL; }
    void Seize();
    void Release();
    bool LineInUseCheck();
    void WatchForDeadLine();
    void ExtensionWatch();
    void SetCallerId(bool on);

    HwContext& hw;
    const bool isHalvet;
    const Layout& layout;
    const LineSide line;
    State& state;
};

/// A member of Chip as an operation.
template <auto Member, typename... Arguments>
auto Op(HwContext& hw, Arguments... arguments)
{
    return (Chip(hw).*Member)(arguments...);
}

bool Chip::Init()
{
    if (isHalvet) {
        HwDelayMs(hw, 5);
        HwRunSequence(hw, HALVET_POWER_UP);
    } else {
        HwRunSequence(hw, CORVANE_CLOCK_START);
        PollUntil(200, [&] { return line.Codec(CORVANE_CLOCK) & CORVANE_CLOCK_LOCKED; });
        HwRunSequence(hw, CORVANE_POWER_UP);
    }
    hw.chipMode = CHIP_MODE_PELLASK;
    hw.chipReinitPending = true;
    state.activityTick = DrvTickMs();
    return Identify();
}

void Chip::Shutdown()
{
    line.SetCodec(line.map.trim, TRIM_POWERED_DOWN);
    if (!isHalvet)
        line.SetCodec(CORVANE_POWER, CORVANE_OFF);
}

bool Chip::Identify()
{
    TextWriter(state.text)
        .Format("%s S-Rev:%c  L-Rev: ", isHalvet ? "KH" : "KV", '0' + (isHalvet ? 1 : hw.corvaneRevision));
    hw.chipName = state.text;
    return true;
}

bool Chip::Power(PowerLevel level)
{
    if (level != PowerLevel::D0) {
        HwRunSequence(hw, isHalvet ? std::span<const RegisterStep>(HALVET_POWER_DOWN) : CORVANE_POWER_DOWN);
        return true;
    }
    if (!isHalvet)
        HwRunSequence(hw, CORVANE_RESTART);
    Init();
    HwDelayMs(hw, 5);
    return ConfigureCountry(hw.countryCode);
}

/// Answers whether it slept.
bool Chip::WakeLineSide()
{
    constexpr int GAUGE_READINGS = 16;
    constexpr uint32_t LOWEST_TRIM = 7;
    if (!std::exchange(hw.chipReinitPending, false))
        return false;
    if (!isHalvet)
        line.SetCodec(CORVANE_BARRIER, 0xFF);
    PollUntil(200, [&] {
        if (isHalvet)
            line.SetCodec(HALVET_BARRIER, HALVET_BARRIER_OFF);
        HwDelayMs(hw, 5);
        if (isHalvet)
            line.SetCodec(HALVET_BARRIER, HALVET_BARRIER_ON);
        return line.Kick();
    });

    uint32_t sum = 0;
    for (int i = 0; i < GAUGE_READINGS; ++i)
        sum += line.Gauge();
    const uint32_t trim = sum / GAUGE_READINGS + 2;
    line.SetTrim(trim >= LOWEST_TRIM ? std::optional(trim) : std::nullopt);
    line.Start();
    HwDelayMs(hw, 10);
    state.activityTick = DrvTickMs();
    return true;
}

const LineSide& Chip::Awake()
{
    if (WakeLineSide())
        ConfigureCountry(hw.countryCode);
    return line;
}

void Chip::SleepLineSide()
{
    if (state.callerIdOn)
        return;
    if (line.Has(LINE_SIDE_AWAKE) && !hw.offHook) {
        const RegisterStep steps[] = {{HALVET_BARRIER, HALVET_BARRIER_OFF, 15}, {HALVET_BARRIER, HALVET_BARRIER_ON}};
        HwRunSequence(hw, steps);
    }
    line.SetCodec(line.map.ringControl, RING_DETECTOR_IDLE);
    hw.chipReinitPending = true;
    state.activityTick = DrvTickMs();
}

bool Chip::ConfigureCountry(uint32_t country)
{
    const auto keepCorvaneRunning = [&] {
        if (!isHalvet)
            line.Write(LineReg::POWER, 0x01);
    };
    WakeLineSide();
    HwDelayMs(hw, 5);
    keepCorvaneRunning();
    line.Write(LineReg::RECEIVE_GAIN, 0x0A);
    line.Write(LineReg::TRANSMIT_GAIN, 0x0A);
    line.Write(LineReg::ENABLE, 0x01);
    line.SetRingTiming(country);

    // Reading the faults clears them.
    line.Read(LineReg::FAULTS);
    hw.chipVariant = line.Read(LineReg::REVISION);
    line.SetBias();
    SetDaaMode(HwReadCoreRegister(hw, Reg::HARDWARE_CONFIGURATION));
    line.Read(LineReg::FAULTS);
    line.PublishRevision(state.text);
    keepCorvaneRunning();
    return true;
}

void Chip::SetDaaMode(uint32_t mode)
{
    state.thirdDaaMode = Awake().SetDaaMode(mode, 0x04) == LineSide::Termination::THIRD;
    line.Codec(line.map.result);
}

void Chip::SetHookBit(bool closed)
{
    const uint16_t others = line.Codec(layout.hook) & ~HOOK_CLOSED;
    line.SetCodec(layout.hook, closed ? others | HOOK_CLOSED : others);
}

bool Chip::Ringing() const
{
    return isHalvet ? line.Codec(HALVET_RING_STATUS) & HALVET_RING
                    : !(line.Codec(line.map.ringControl) & CORVANE_NO_RING);
}

bool Chip::LineInUseCheck()
{
    constexpr int READINGS = 10, ENOUGH = 9;
    constexpr uint8_t LOWEST_IN_USE = 119, HIGHEST_IN_USE = 135;
    if (state.lineWatchArmed)
        return false;
    int inUse = 0;
    for (int i = 0; i < READINGS; ++i) {
        const uint8_t voltage = line.Read(LineReg::IDLE_VOLTAGE);
        inUse += voltage >= LOWEST_IN_USE && voltage <= HIGHEST_IN_USE;
    }
    if (inUse >= ENOUGH)
        DrvPost(hw, Message::EXTENSION_OFF_HOOK);
    return inUse >= ENOUGH;
}

// The ringing voltage must not meet a closed loop.
void Chip::Seize()
{
    Awake();
    PollUntil(3000, [&] { return !Ringing(); });
    line.SetBias();
    if (state.thirdDaaMode)
        line.Write(LineReg::SEIZURE, 0x00);
    state.seizeOptions = HwReadCoreRegister(hw, Reg::BREAK_OPTIONS);
    if (!(state.seizeOptions & TEST_LINE_IN_USE) || !LineInUseCheck())
        SetHookBit(true);
    if (state.thirdDaaMode)
        line.Write(LineReg::SEIZURE, 0x03);
}

void Chip::Release()
{
    if (OnBrazilWatch())
        Awake().ReleaseBrazilSeizure();
    SetHookBit(false);
    state.lineWatchArmed = state.callerIdOn = false;
    state.activityTick = DrvTickMs();
}

void Chip::HookSwitch(int32_t hookState)
{
    hw.ops.offHookPoll = nullptr;
    if (hookState != OFF_HOOK)
        return Release();
    if (OnBrazilWatch()) {
        Awake().PrepareBrazilSeizure();
        SetHookBit(true);
        line.LatchBrazilSeizure();
    } else {
        Seize();
    }
    state.seizureTick = state.baseline.since = state.current.since = DrvTickMs();
    hw.ops.offHookPoll = Op<&Chip::OffHookPoll>;
}

void Chip::WatchForDeadLine()
{
    constexpr int TOLERATED_LOW_READINGS = 10;
    const bool brazil = OnBrazilWatch();
    if (!brazil) {
        const uint8_t voltage = line.ReadAfter(LineReg::LOOP_VOLTAGE, isHalvet && state.thirdDaaMode ? 20 : 5);
        state.lowLineCount = voltage >= layout.liveLoopVoltage ? 0 : state.lowLineCount + 1;
    }
    if (brazil ? !line.Has(LINE_SIDE_FAULT) : state.lowLineCount <= TOLERATED_LOW_READINGS)
        return;
    HookSwitch(ON_HOOK);
    hw.offHook = false;
    state.lowLineCount = 0;
    if (brazil)
        ConfigureCountry(hw.countryCode);
    else if (isHalvet)
        SleepLineSide();
}

// The voltage that stands for 200 ms once the loop has settled is the baseline. A telephone in parallel lowers it.
void Chip::ExtensionWatch()
{
    constexpr uint32_t SETTLING_MS = 500, BASELINE_MS = 200, DROP_MS = 500;
    const uint32_t now = DrvTickMs();
    if (hw.pulseRelay || now - state.seizureTick <= SETTLING_MS) {
        state.baseline.since = state.current.since = now;
    } else if (now - state.baseline.since < BASELINE_MS) {
        state.baseline.Follow(line.TryRead(LineReg::LOOP_VOLTAGE), now);
        state.current.since = now;
    } else {
        state.current.Follow(line.TryRead(LineReg::LOOP_VOLTAGE), now);
        if (now - state.current.since > DROP_MS && state.current.level < state.baseline.level)
            DrvPost(hw, Message::EXTENSION_OFF_HOOK);
    }
}

int32_t Chip::OffHookPoll()
{
    if (state.lineWatchArmed)
        WatchForDeadLine();
    else if (state.seizeOptions & WATCH_EXTENSION)
        ExtensionWatch();
    return NOMINAL_LOOP_CURRENT_MA;
}

uint8_t Chip::RingStatus()
{
    if (Ringing()) {
        Awake();
        state.activityTick = DrvTickMs();
        return 1;
    }
    if (!isHalvet)
        return 0;
    if (hw.chipReinitPending) {
        if (DrvTakeWriteActivity())
            Awake();
    } else if (!hw.offHook && DrvTickMs() - state.activityTick > HALVET_IDLE_MS) {
        SleepLineSide();
        DrvTakeWriteActivity();
    }
    return 0;
}

void Chip::SetCallerId(bool on)
{
    Awake().SetCallerIdPath(on);
    state.callerIdOn = on;
}

void Chip::HandleMessage(StatusRecord& record)
{
    if (record.Is(Status::DIALLING, DialEvent::PULSE_DIGIT)) {
        HwStorePulseDigit(hw, record);
        line.PulseDigit();
    } else if (record.code == Status::MANUAL_OFF_HOOK) {
        state.lineWatchArmed = true;
        state.lowLineCount = 0;
    } else if (record.Is(Status::LINE_REQUEST, LineRequest::READ_REGISTER)) {
        Awake().Dump(record.Get(2), 1000);
    } else if (record.Is(Status::LINE_REQUEST, LineRequest::WRITE_REGISTER)) {
        Awake().Write(record.Get<LineReg>(2), record.Get<uint8_t>(3));
    } else if (record.code == Status::OVERCURRENT_CHECK_DONE) {
        const bool stillWatching =
            state.lineWatchArmed ? state.lowLineCount != 0 || OnBrazilWatch() : state.seizeOptions & WATCH_EXTENSION;
        if (!stillWatching)
            hw.ops.offHookPoll = nullptr;
    }
}

constexpr uint32_t CORVANE_FIRST_CODEC_REGISTER = 0x58;
constexpr uint32_t CORVANE_REGISTER_STEP = 4;

void Chip::DumpRegisters()
{
    constexpr uint32_t CORVANE_ROW_BYTES = 7 * CORVANE_REGISTER_STEP;
    HwPrint(hw, "\r\n%s registers dump:\r\n", isHalvet ? "Halvet" : "Corvane");
    if (isHalvet) {
        for (uint32_t index = 0; index < HALVET_INDEXES; ++index)
            HwPrint(hw, "%02X:%04X ", index, line.Codec(index));
        for (uint32_t offset = HALVET_FIRST_BYTE_PORT; offset <= HALVET_LAST_BYTE_PORT; ++offset)
            HwPrint(hw, "%02X:%04X ", offset, PortIn8(hw.ioBase + offset));
    } else {
        for (uint32_t offset = CORVANE_FIRST_CODEC_REGISTER; offset < CORVANE_LAST_REGISTER;
             offset += CORVANE_REGISTER_STEP) {
            const bool startsRow = offset > CORVANE_FIRST_CODEC_REGISTER &&
                                   (offset - CORVANE_FIRST_CODEC_REGISTER) % CORVANE_ROW_BYTES == 0;
            HwPrint(hw, startsRow ? "\r\n%02X:%04X " : "%02X:%04X ", offset, line.Codec(offset));
        }
    }
    HwPrint(hw, "\r\n");
}

// The DMA registers are out of reach: they would let the application write anywhere in memory.
void Chip::PokeRegister(uint32_t code)
{
    const uint32_t number = code >> 16;
    if (isHalvet ? number < HALVET_INDEXES
                 : number >= CORVANE_FIRST_CODEC_REGISTER && number % CORVANE_REGISTER_STEP == 0)
        line.SetCodec(number, static_cast<uint16_t>(code));
    else if (isHalvet && number >= HALVET_FIRST_BYTE_PORT && number <= HALVET_LAST_BYTE_PORT)
        PortOut8(hw.ioBase + number, static_cast<uint8_t>(code));
}

} // namespace

bool CorvaneHalvetBindChip(HwContext& hw)
{
    HwOps& ops = hw.ops;
    ops.chipInit = Op<&Chip::Init>;
    ops.chipShutdown = Op<&Chip::Shutdown>;
    ops.chipIdentify = Op<&Chip::Identify>;
    ops.chipPower = Op<&Chip::Power, PowerLevel>;
    ops.chipHookSwitch = Op<&Chip::HookSwitch, int32_t>;
    ops.lineStatus = ops.chipLineStatus = Op<&Chip::RingStatus>;
    ops.chipHandleMessage = [](HwContext& context, StatusRecord& record) { Chip(context).HandleMessage(record); };
    ops.callerIdCircuitOn = Op<&Chip::CallerIdOn>;
    ops.callerIdCircuitOff = Op<&Chip::CallerIdOff>;
    ops.configureCountry = Op<&Chip::ConfigureCountry, uint32_t>;
    ops.setDaaMode = Op<&Chip::SetDaaMode, uint32_t>;
    ops.offHookPoll = Op<&Chip::OffHookPoll>;
    ops.dumpRegisters = Op<&Chip::DumpRegisters>;
    ops.pokeRegister = Op<&Chip::PokeRegister, uint32_t>;
    hw.chipKind = ChipKind::CORVANE_HALVET;
    Zero(hw.chip);
    return ops.chipInit(hw);
}
