// Three chip sets of the Tolmere group: the Tolmere, its revision-3 form the Tolwick, and the Si3034.
#include "hardware/chips/tolmere_dsp.h"
#include "kernel/registry.h"

namespace {

using enum ChipReg;

struct LineWords {
    uint16_t cioca, ciocb;
};

struct TolmereSetState {
    LineWords words;
    bool ocpEnable;
};

constexpr uint32_t RING_CLOCK_HZ = 600;

TolmereSetState& State(HwContext& hw)
{
    return hw.chip.As<TolmereSetState>();
}

void Family43EndPoll(HwContext& hw, StatusRecord& record)
{
    if (record.code == Status::OVERCURRENT_CHECK_DONE)
        hw.ops.offHookPoll = nullptr;
}

void TolmereSpeaker(HwContext& hw, uint8_t on, uint32_t level)
{
    TolmereSetSpeaker(hw, on, level, 64, 112);
}

/// `configure` runs between the body of the firmware and its tail.
bool LoadTolmereFirmware(HwContext& hw, ReadBack check, bool (*configure)(HwContext&))
{
    constexpr uint16_t COMMON_ENABLE = 0x280B;
    TolmereDspRequest(hw, DspCommand::HALT);
    TolmereDspRequest(hw, DspCommand::START_CODEC);
    if (!TolmereLoadImages(hw, Firmware::TOLMERE_BODY, check) || !configure(hw) ||
        !TolmereLoadImages(hw, Firmware::TOLMERE_TAIL, check))
        return false;
    TolmereDspRequest(hw, DspCommand::HALT);
    if (!TolmereStartFirmware(hw))
        return false;
    TolmereWriteDspRam(hw, COMMON_ENABLE, 1);
    TolmereDspCall(hw, DSP_RUN_COMMON);
    return true;
}

// The Tolmere and the Tolwick.

constexpr uint16_t TOLWICK_CIOCA = 20, TOLWICK_APPLY_LINE_WORDS = 0x010C;

void StoreLineWords(HwContext& hw)
{
    const uint16_t words[] = {State(hw).words.cioca, State(hw).words.ciocb};
    TolmereWriteDspWords(hw, IsRevision3(hw) ? TOLWICK_CIOCA : 0x1FE0, words);
}

bool WriteLineWords(HwContext& hw)
{
    StoreLineWords(hw);
    TolmereDspCall(hw, IsRevision3(hw) ? TOLWICK_APPLY_LINE_WORDS : DSP_APPLY_LINE_WORDS);
    return true;
}

LineWords TolmereLineWords(HwContext& hw)
{
    const uint32_t mode = Tolmere(hw).daaModeBits;
    if (Tolmere(hw).lineVariant != LineVariant::TOLMERE_WITH_RELAYS)
        return IsRevision3(hw) ? LineWords{51600, 27422} : LineWords{51856, 15902};
    if (!(mode & DaaMode::COMPLEX_IMPEDANCE))
        return {12, 15902};
    return DaaMode::CURRENT_LIMIT.Of(mode) != 0 ? LineWords{6, 15131} : LineWords{6, 15135};
}

void LoadSettings(HwContext& hw)
{
    State(hw) = {TolmereLineWords(hw), CfgReadNumber(PRODUCT_KEY, "OCPEnable").value_or(0) != 0};
}

bool TolmereChipInit(HwContext& hw)
{
    LoadSettings(hw);
    return LoadTolmereFirmware(hw, ReadBack::YES, WriteLineWords) && WriteLineWords(hw);
}

// The revision-3 controller's DSP has its programme built in, and needs only the line's words.
bool TolwickChipInit(HwContext& hw)
{
    LoadSettings(hw);
    return TolmereRev3Programme(hw, StoreLineWords) && WriteLineWords(hw);
}

constexpr uint8_t RELAY_PIN = Bit(1);

void TolmereRelays(HwContext& hw, uint32_t on)
{
    IndexedRegister(hw, PINS).Write(on ? 0 : RELAY_PIN);
}

bool TolmereConfigureCountry(HwContext& hw, uint32_t country)
{
    constexpr uint32_t FULL_WAVE_RING_FLAG = Bit(8);
    constexpr uint16_t TOLWICK_RING_CYCLES = 10;
    State(hw).words = TolmereLineWords(hw);
    WriteLineWords(hw);
    TolmereSetRingPeriods(hw, hw.codecFlags & FULL_WAVE_RING_FLAG ? 2 * RING_CLOCK_HZ : RING_CLOCK_HZ);
    if (IsRevision3(hw))
        TolmereWriteDspRam(hw, TOLWICK_RING_CYCLES, 2);
    if (Tolmere(hw).lineVariant == LineVariant::TOLMERE_WITH_RELAYS) {
        TolmereWriteIndexed(hw, {{PIN_DIRECTION, RELAY_PIN}, {PINS, RELAY_PIN}});
        hw.ops.chipSetRelays = TolmereRelays;
    }
    return ShortenAmericanFlash(hw, country) || Tolmere(hw).lineVariant == LineVariant::TOLMERE;
}

int32_t TolmereOffHookPoll(HwContext& hw)
{
    return State(hw).ocpEnable && IndexedRegister(hw, PINS).Has(OVERCURRENT_PIN) ? OFF_SCALE_MA : TOLMERE_NOMINAL_MA;
}

void TolmereHookSwitch(HwContext& hw, int32_t state)
{
    WriteLineWords(hw);
    hw.ops.offHookPoll = state == OFF_HOOK ? TolmereOffHookPoll : nullptr;
    TolmereCloseLoop(hw, state == OFF_HOOK);
}

void TolwickSetCallerIdPath(HwContext& hw, bool on)
{
    constexpr uint16_t CALLER_ID_PATH = Bit(5);
    TolmereWriteDspRam(hw, TOLWICK_CIOCA + 1, State(hw).words.ciocb | (on ? CALLER_ID_PATH : 0));
    TolmereDspCall(hw, TOLWICK_APPLY_LINE_WORDS);
}

void TolwickCallerIdOn(HwContext& hw)
{
    TolwickSetCallerIdPath(hw, true);
}

void TolwickCallerIdOff(HwContext& hw)
{
    TolwickSetCallerIdPath(hw, false);
}

void TolmereDumpRegisters(HwContext& hw)
{
    HwPrint(hw, "\r\n %s registers dump:\r\nCIOCA: %04X\r\nCIOCB: %04X\r\n", hw.chipName, State(hw).words.cioca,
            State(hw).words.ciocb);
}

void TolmerePokeRegister(HwContext& hw, uint32_t code)
{
    enum { SET_CIOCA = 1, SET_CIOCB };
    const uint32_t command = code >> 16;
    if (command != SET_CIOCA && command != SET_CIOCB)
        return TolmerePokeDsp(hw, code);
    (command == SET_CIOCA ? State(hw).words.cioca : State(hw).words.ciocb) = code;
    WriteLineWords(hw);
}

// The Si3034, whose registers the DSP reaches over a serial link.

constexpr uint16_t SERIAL_WORD = 0x1FD0;
enum Si3034Reg : uint8_t { LINE_STATUS = 12, TERMINATION = 16, CALIBRATION, LINE_OPTIONS, LAST_REGISTER };

struct Si3034Register : BitAccess<Si3034Register> {
    Si3034Register(HwContext& context, uint8_t registerNumber) : hw(context), number(registerNumber) {}

    uint8_t Read() const
    {
        constexpr uint8_t READ = Bit(5);
        Send((number | READ) << 8);
        return TolmereReadDspRam(hw, SERIAL_WORD);
    }

    void Write(uint8_t value) const { Send(number << 8 | value); }

private:
    void Send(uint16_t word) const
    {
        constexpr uint16_t SERIAL_TRANSFER = 0xD92A;
        TolmereWriteDspRam(hw, SERIAL_WORD, word);
        TolmereDspCall(hw, SERIAL_TRANSFER);
        TolmereReadDspRam(hw, SERIAL_WORD);
    }

    HwContext& hw;
    uint8_t number;
};

void StoreSi3034Clocks(HwContext& hw)
{
    constexpr uint16_t CLOCK_SETUP[] = {0x0700, 0x0811, 0x0989, 0x8680};
    TolmereWriteDspWords(hw, SERIAL_WORD, CLOCK_SETUP);
}

void ResetSi3034(HwContext& hw)
{
    constexpr uint8_t RESET_PIN = Bit(6);
    IndexedRegister(hw, SERIAL_PINS).Write(RESET_PIN);
    IndexedRegister(hw, SERIAL_DATA).Clear(RESET_PIN);
    HwDelayMs(hw, 50);
    IndexedRegister(hw, SERIAL_DATA).Set(RESET_PIN);
}

bool StartSi3034(HwContext& hw)
{
    if (!TolmereLoadImages(hw, Firmware::SI3034_OVERLAY, ReadBack::NO))
        return false;
    StoreSi3034Clocks(hw);
    ResetSi3034(hw);
    HwDelayMs(hw, 5);
    TolmereDspCall(hw, DSP_APPLY_LINE_WORDS);
    HwDelayMs(hw, 100);
    return true;
}

bool Si3034ChipInit(HwContext& hw)
{
    return LoadTolmereFirmware(hw, ReadBack::NO, StartSi3034);
}

bool Si3034ConfigureCountry(HwContext& hw, uint32_t country)
{
    constexpr BitField LINE_VOLTAGE{3, 2};
    constexpr uint8_t CURRENT_LIMIT = 0x18, MANUAL_CALIBRATION = Bit(5);
    const uint32_t mode = Tolmere(hw).daaModeBits;
    TolmereSetRingPeriods(hw, RING_CLOCK_HZ);
    Si3034Register(hw, TERMINATION).Write(DaaMode::TerminationByte(mode));
    Si3034Register(hw, LINE_OPTIONS).Update(LINE_VOLTAGE.Mask(), LINE_VOLTAGE.Placed(DaaMode::LineVoltageCode(mode)));
    Si3034Register(hw, CALIBRATION)
        .Update(CURRENT_LIMIT, MANUAL_CALIBRATION | (DaaMode::LimitsCurrent(mode) ? CURRENT_LIMIT : 0));
    return ShortenAmericanFlash(hw, country);
}

int32_t Si3034OffHookPoll(HwContext& hw)
{
    return LOOP_CURRENT_MA[Si3034Register(hw, LINE_STATUS).Read() % std::size(LOOP_CURRENT_MA)];
}

void Si3034HookSwitch(HwContext& hw, int32_t state)
{
    constexpr uint16_t GO_OFF_HOOK = 0xD931, GO_ON_HOOK = 0xD93D;
    constexpr uint8_t CALIBRATE = Bit(6);
    hw.ops.offHookPoll = state == OFF_HOOK ? Si3034OffHookPoll : nullptr;
    TolmereDspCall(hw, state == OFF_HOOK ? GO_OFF_HOOK : GO_ON_HOOK);
    if (state != OFF_HOOK)
        return;
    HwDelayMs(hw, 2);
    const Si3034Register calibration(hw, CALIBRATION);
    const uint8_t value = calibration.Read();
    calibration.Write(value | CALIBRATE);
    calibration.Write(value & ~CALIBRATE);
}

void Si3034DumpRegisters(HwContext& hw)
{
    DrvPrint(hw, "\r\nSi3034 registers dump:\r\n");
    for (uint8_t number = 1; number <= LAST_REGISTER; ++number)
        HwPrint(hw, "%02d: %02X\r\n", number, Si3034Register(hw, number).Read());
}

void Si3034PokeRegister(HwContext& hw, uint32_t code)
{
    enum { READ = 1, WRITE, RESTART_CLOCKS = 8, RESET };
    const uint8_t high = code >> 8, low = code;
    switch (code >> 16) {
    case READ: return HwPrint(hw, "\r\nRegister %02d = %02X\r\n", low, Si3034Register(hw, low).Read());
    case WRITE:
        Si3034Register(hw, high).Write(low);
        return HwPrint(hw, "\r\nWrite Codec reg (%02d): %02X\r\n", high, low);
    case RESTART_CLOCKS: StoreSi3034Clocks(hw); return TolmereDspCall(hw, DSP_APPLY_LINE_WORDS);
    case RESET: return ResetSi3034(hw);
    default: return TolmerePokeDsp(hw, code);
    }
}

} // namespace

void TolmereSetInstallOps(HwContext& hw)
{
    HwOps& ops = hw.ops;
    ops.chipInit = IsRevision3(hw) ? TolwickChipInit : TolmereChipInit;
    ops.chipHookSwitch = TolmereHookSwitch;
    ops.chipHandleMessage = Family43EndPoll;
    ops.configureCountry = TolmereConfigureCountry;
    ops.offHookPoll = TolmereOffHookPoll;
    ops.selectLinePath = TolmereSpeaker;
    ops.dumpRegisters = TolmereDumpRegisters;
    ops.pokeRegister = TolmerePokeRegister;
    if (IsRevision3(hw)) {
        ops.callerIdCircuitOn = TolwickCallerIdOn;
        ops.callerIdCircuitOff = TolwickCallerIdOff;
    }
    hw.chipName = IsRevision3(hw) ? "Tolwick" : "Tolmere";
    hw.chipKind = ChipKind::TOLMERE;
}

void Si3034InstallOps(HwContext& hw)
{
    HwOps& ops = hw.ops;
    ops.chipInit = Si3034ChipInit;
    ops.chipHookSwitch = Si3034HookSwitch;
    ops.chipHandleMessage = Family43EndPoll;
    ops.configureCountry = Si3034ConfigureCountry;
    ops.offHookPoll = Si3034OffHookPoll;
    ops.selectLinePath = TolmereSpeaker;
    ops.dumpRegisters = Si3034DumpRegisters;
    ops.pokeRegister = Si3034PokeRegister;
    hw.chipName = "Silabs";
    hw.chipKind = ChipKind::SI3034;
}
