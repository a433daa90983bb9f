// The indexed registers of the Tolmere group, the mailbox of its DSP, and what its chip sets share.
#include "hardware/chips/tolmere_dsp.h"

#include <algorithm>

namespace {

using enum ChipReg;

constexpr uint8_t INDEX_PORT_A = 0, INDEX_PORT_B = 2;
constexpr Register8 DATA_PORT{1};
constexpr uint32_t DSP_TIMEOUT_MS = 200;

bool AwaitDsp(HwContext& hw, uint8_t bit)
{
    return HwAwait(hw, DSP_TIMEOUT_MS, [&] { return IndexedRegister(hw, DSP_STATUS).Has(bit); });
}

/// Reading the power register after a time-out lets the chip's bus go.
bool TolmereWaitDspReady(HwContext& hw)
{
    if (AwaitDsp(hw, DSP_COMMAND_DONE))
        return true;
    IndexedRegister(hw, POWER).Read();
    return false;
}

/// An answer that does not come reads as what the mailbox holds.
void TolmereWaitDspData(HwContext& hw)
{
    AwaitDsp(hw, DSP_RESULT_READY);
    IndexedRegister(hw, DSP_STATUS).Write(DSP_RESULT_READY);
}

void Post(HwContext& hw, DspCommand command, std::initializer_list<IndexedWrite> parameters)
{
    IndexedRegister(hw, DSP_STATUS).Write(DSP_RESULT_READY | DSP_COMMAND_DONE);
    TolmereWriteIndexed(hw, parameters);
    IndexedRegister(hw, COMMAND).Write(Raw(command));
}

bool Order(HwContext& hw, DspCommand command, std::initializer_list<IndexedWrite> parameters)
{
    Post(hw, command, parameters);
    return TolmereWaitDspReady(hw);
}

/// The answer lies from `lowest` to the fourth register; reading the fifth frees the mailbox.
uint32_t Ask(HwContext& hw, DspCommand command, std::initializer_list<IndexedWrite> parameters, ChipReg lowest)
{
    Post(hw, command, parameters);
    TolmereWaitDspData(hw);
    uint32_t answer = 0;
    for (int byte = 0; Raw(lowest) + byte <= Raw(MAILBOX_4); ++byte)
        answer |= uint32_t{IndexedRegister(hw, static_cast<ChipReg>(Raw(lowest) + byte)).Read()} << 8 * byte;
    IndexedRegister(hw, MAILBOX_5).Read();
    return answer;
}

constexpr uint8_t Low(uint16_t word)
{
    return static_cast<uint8_t>(word);
}

constexpr uint8_t High(uint16_t word)
{
    return word >> 8;
}

uint32_t TolmereReadDspInfo(HwContext& hw, DspCommand item)
{
    return Ask(hw, item, {}, MAILBOX_1);
}

void TolmereDspWarmUp(HwContext& hw)
{
    constexpr uint16_t LAST_WORD = 10;
    TolmereReadDspInfo(hw, DspCommand::VERSION);
    TolmereReadDspInfo(hw, DspCommand::BUILD);
    for (uint16_t address = 0; address <= LAST_WORD; ++address)
        TolmereReadDspRam(hw, address);
}

} // namespace

void TolmereSelectIndex(HwContext& hw, uint8_t port, uint8_t index)
{
    Tolmere(hw).lastIndexPort = port;
    Tolmere(hw).lastIndex = index;
    PortOut8(hw.ioBase + port, index);
}

// The interrupt routine selects an index of its own, so the pair must not overlap it on another processor.
uint8_t IndexedRegister::Read() const
{
    const InterruptLock::Guard guard(hw.interruptLock);
    const uint8_t index = Raw(name);
    const bool behindPortA = index < 0x80 || (index >= 0xA0 && index < 0xD0);
    TolmereSelectIndex(hw, behindPortA ? INDEX_PORT_A : INDEX_PORT_B, index);
    return PortBank(hw.ioBase)[DATA_PORT].Read();
}

void IndexedRegister::Write(uint32_t value) const
{
    const InterruptLock::Guard guard(hw.interruptLock);
    TolmereSelectIndex(hw, INDEX_PORT_A, Raw(name));
    PortBank(hw.ioBase)[DATA_PORT].Write(value);
}

void TolmereWriteIndexed(HwContext& hw, std::initializer_list<IndexedWrite> sequence)
{
    for (const IndexedWrite& step : sequence) {
        IndexedRegister(hw, step.name).Write(step.value);
        if (step.pauseMs != 0)
            HwDelayMs(hw, step.pauseMs);
    }
}

bool TolmereWriteDspRam(HwContext& hw, uint16_t address, uint16_t word)
{
    return Order(
        hw, DspCommand::WRITE_WORD,
        {{MAILBOX_2, Low(word)}, {MAILBOX_3, High(word)}, {MAILBOX_4, Low(address)}, {MAILBOX_5, High(address)}});
}

bool TolmereWriteDspWords(HwContext& hw, uint16_t start, std::span<const uint16_t> words)
{
    return std::ranges::all_of(words, [&](uint16_t word) { return TolmereWriteDspRam(hw, start++, word); });
}

uint16_t TolmereReadDspRam(HwContext& hw, uint16_t address)
{
    return Ask(hw, DspCommand::READ_WORD, {{MAILBOX_4, Low(address)}, {MAILBOX_5, High(address)}}, MAILBOX_3);
}

bool TolmereDspRequest(HwContext& hw, DspCommand command, uint8_t a, uint8_t b)
{
    return Order(hw, command, {{MAILBOX_5, b}, {SUB_COMMAND, a}});
}

bool TolmereDspRequest5(HwContext& hw, DspCommand command, uint8_t p1, uint8_t p2, uint8_t p3, uint8_t p4)
{
    return Order(hw, command, {{MAILBOX_3, p4}, {MAILBOX_4, p3}, {MAILBOX_5, p2}, {SUB_COMMAND, p1}});
}

void TolmereDspCall(HwContext& hw, uint16_t routine, uint8_t first, uint8_t second)
{
    TolmereDspRequest5(hw, DspCommand::CALL, High(routine), Low(routine), first, second);
}

void TolmereSetSpeakerPath(HwContext& hw, bool on)
{
    TolmereDspRequest(hw, DspCommand::SPEAKER_PATH, on ? 2 : 1);
}

void TolmereDspReset(HwContext& hw)
{
    constexpr uint8_t CLOCK_ON = Bit(7);
    IndexedRegister(hw, DSP_CLOCK).Set(CLOCK_ON);
    HwDelayMs(hw, 2);
    TolmereWriteIndexed(hw, {{DSP_RESET, 0, 2}, {DSP_RESET, 1, 2}, {DSP_RESET, 0, 2}});
}

bool TolmereLoadImages(HwContext& hw, Firmware group, ReadBack check)
{
    return LoadFirmware(group, [&](uint16_t address, std::span<const uint16_t> words) {
        return std::ranges::all_of(words, [&](uint16_t word) {
            const uint16_t at = address++;
            return TolmereWriteDspRam(hw, at, word) && (check == ReadBack::NO || TolmereReadDspRam(hw, at) == word);
        });
    });
}

bool TolmereRev3Programme(HwContext& hw, void (*afterLoading)(HwContext&))
{
    constexpr uint32_t VERSION_BITS = 0xFFFF'FF00, LATE_DSP = 0x000C'0100;
    constexpr uint16_t MAIN_VECTOR = 0x017C, MAIN_ROUTINE = 0xC2D0, START = 0x0101, DMA_RUNNING = 0x0162;
    TolmereState& state = Tolmere(hw);
    TolmereDspRequest(hw, DspCommand::HALT);
    TolmereDspRequest(hw, DspCommand::START_CODEC);
    TolmereDspWarmUp(hw);
    state.dspVersion = TolmereReadDspInfo(hw, DspCommand::VERSION) & VERSION_BITS;
    const bool early = state.dspVersion == EARLY_DSP;
    if ((!early && state.dspVersion != LATE_DSP) ||
        !TolmereLoadImages(hw, early ? Firmware::EARLY_PATCH : Firmware::LATE_PATCH, ReadBack::YES))
        return false;
    TolmereDspWarmUp(hw);
    const Firmware grenlet = early ? Firmware::EARLY_GRENLET : Firmware::LATE_GRENLET;
    const Firmware tolwick = early ? Firmware::EARLY_TOLWICK : Firmware::LATE_TOLWICK;
    if (!TolmereLoadImages(hw, state.lineVariant == LineVariant::GRENMOOR ? grenlet : tolwick, ReadBack::YES))
        return false;
    if (afterLoading)
        afterLoading(hw);
    TolmereWriteDspRam(hw, MAIN_VECTOR, MAIN_ROUTINE);
    TolmereDspCall(hw, START);
    TolmereWriteDspRam(hw, DMA_RUNNING, 0);
    TolmereSetSpeakerPath(hw, true);
    TolmereDspWarmUp(hw);
    return true;
}

bool TolmereStartFirmware(HwContext& hw)
{
    constexpr uint16_t CODEC_SETUP = 0x3D, SAMPLE_CLOCK = 3;
    TolmereWriteDspRam(hw, CODEC_SETUP, 0x4186);
    TolmereWriteDspRam(hw, SAMPLE_CLOCK, 14);
    TolmereSetSpeakerPath(hw, true);
    return TolmereLoadImages(hw, Firmware::DSP_COMMON, ReadBack::YES);
}

// The registry can set any frequency.
void TolmereSetRingPeriods(HwContext& hw, uint32_t clockHz)
{
    const uint16_t shortest = IsRevision3(hw) ? 8 : 64;
    TolmereWriteDspRam(hw, shortest, clockHz / std::max(Tolmere(hw).highestRingHz, 1u));
    TolmereWriteDspRam(hw, shortest + 1, clockHz / std::max(Tolmere(hw).lowestRingHz, 1u));
}

void TolmereSetSpeaker(HwContext& hw, bool on, uint32_t level, uint16_t lowGain, uint16_t mediumGain)
{
    constexpr uint16_t HIGH_GAIN = 304;
    const uint16_t gain = level == HIGH_VOLUME ? HIGH_GAIN : level == MEDIUM_VOLUME ? mediumGain : lowGain;
    TolmereWriteDspRam(hw, IsRevision3(hw) ? 3 : 13, on ? gain : 0);
    TolmereSetSpeakerPath(hw, on);
}

void TolmereCloseLoop(HwContext& hw, bool closed)
{
    IndexedRegister(hw, HOOK).Write(closed ? Bit(4) : 0);
}

void TolmerePokeDsp(HwContext& hw, uint32_t code)
{
    enum { READ_WORD = 3, SET_ADDRESS, WRITE_WORD, READ_REGISTER, WRITE_REGISTER };
    const uint16_t value = code;
    const IndexedRegister named(hw, static_cast<ChipReg>(Low(value)));
    switch (code >> 16) {
    case READ_WORD: return HwPrint(hw, "\r\nRead dsp ram(%04X): %04X\r\n", value, TolmereReadDspRam(hw, value));
    case SET_ADDRESS: Tolmere(hw).dspAddress = value; break;
    case WRITE_WORD:
        TolmereWriteDspRam(hw, Tolmere(hw).dspAddress, value);
        return HwPrint(hw, "\r\nWrite dsp ram(%04X) with %04X\r\n", Tolmere(hw).dspAddress, value);
    case READ_REGISTER: return HwPrint(hw, "\r\nRead register(%02X): %02X\r\n", Low(value), named.Read());
    case WRITE_REGISTER:
        named.Write(High(value));
        return HwPrint(hw, "\r\nWrite register(%02X) with %02X\r\n", Low(value), High(value));
    }
}
