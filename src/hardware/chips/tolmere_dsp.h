// The controllers of the Tolmere group: their state, their indexed registers, and the mailbox of their DSP.
#pragma once

#include "hardware/chips/chip_sets.h"
#include "hardware/chips/idle_power.h"
#include "hardware/firmware.h"

enum class LineVariant : uint8_t { TOLMERE = 1, GRENMOOR, TOLMERE_WITH_RELAYS, SI3034 };

struct TolmereState {
    /// The interrupt routine puts these back, so that an access that it has interrupted goes on.
    uint8_t lastIndexPort, lastIndex;
    /// Written after every interrupt.
    uint8_t chipInterruptMask, dmaInterruptEnable;
    bool initInProgress;

    LineVariant lineVariant;
    uint8_t chipRevision;
    uint32_t dspVersion;
    uint32_t rxPosition;

    IdleTimer idle;
    uint8_t lineEventCount, lastRingWord;
    /// Watchdog calls until the call is ended.
    uint8_t callTimeLeft;
    bool manualOffHook;
    uint32_t highestRingHz, lowestRingHz;

    uint32_t daaModeBits;
    /// Where the next debug write goes.
    uint16_t dspAddress;
};

inline TolmereState& Tolmere(HwContext& hw)
{
    return hw.backEnd.As<TolmereState>();
}

inline bool IsRevision3(HwContext& hw)
{
    return Tolmere(hw).chipRevision == 3;
}

/// The indexed registers. The DMA registers are ports, and a space of their own.
enum class ChipReg : uint8_t {
    HOOK = 0x19,
    MAILBOX_1 = 0x31,
    MAILBOX_2,
    MAILBOX_3,
    MAILBOX_4,
    MAILBOX_5,
    SUB_COMMAND,
    COMMAND,
    STREAM_HOLD = 0x3E,
    SLEEP_CLOCK = 0xA1,
    WAKE_CONTROL = 0xA4,
    LINE_POWER = 0xAC,
    LINE_EVENTS = 0xAD,
    CODEC_CLOCK = 0xB8,
    SERIAL_PINS = 0xBA,
    SERIAL_DATA = 0xBB,
    POWER = 0xCB,
    CLOCK_GATES = 0xCD,
    DMA_SETUP = 0xCE,
    DMA_RUN = 0xCF,
    SHUTDOWN = 0xD6,
    INTERRUPTS = 0xD7,
    DSP_STATUS = 0xD8,
    DSP_CLOCK = 0xDA,
    PIN_DIRECTION = 0xDB,
    PINS = 0xDC,
    DSP_RESET = 0xDE,
};

/// In DSP_STATUS, where writing a bit clears it.
constexpr uint8_t DSP_RESULT_READY = Bit(3), DSP_COMMAND_DONE = Bit(4);
/// In PINS.
constexpr uint8_t OVERCURRENT_PIN = Bit(6);

struct IndexedRegister : BitAccess<IndexedRegister> {
    IndexedRegister(HwContext& context, ChipReg registerName) : hw(context), name(registerName) {}

    uint8_t Read() const;
    void Write(uint32_t value) const;

    HwContext& hw;
    ChipReg name;
};

struct IndexedWrite {
    ChipReg name;
    uint8_t value;
    uint8_t pauseMs = 0;
};

void TolmereWriteIndexed(HwContext& hw, std::initializer_list<IndexedWrite> sequence);
void TolmereSelectIndex(HwContext& hw, uint8_t port, uint8_t index);

enum class DspCommand : uint8_t {
    WRITE_WORD = 1,
    READ_WORD = 4,
    EXECUTE = 6,
    VERSION = 16,
    HALT = 19,
    BUILD = 20,
    CALL = 25,
    SPEAKER_PATH = 39,
    STOP_CODEC = 44,
    START_CODEC = 45,
    STOP_LINE_SIDE = 46,
};

/// The writes and requests answer false when the DSP has not taken them within 200 ms.
bool TolmereWriteDspRam(HwContext& hw, uint16_t address, uint16_t word);
bool TolmereWriteDspWords(HwContext& hw, uint16_t start, std::span<const uint16_t> words);
uint16_t TolmereReadDspRam(HwContext& hw, uint16_t address);
bool TolmereDspRequest(HwContext& hw, DspCommand command, uint8_t a = 0, uint8_t b = 0);
/// With four parameters, the first in the sub-command register.
bool TolmereDspRequest5(HwContext& hw, DspCommand command, uint8_t p1, uint8_t p2, uint8_t p3, uint8_t p4);

/// Runs a routine of the firmware.
inline void TolmereDspCall(HwContext& hw, uint16_t routine)
{
    TolmereDspRequest(hw, DspCommand::CALL, routine >> 8, routine);
}

/// The same with two arguments.
void TolmereDspCall(HwContext& hw, uint16_t routine, uint8_t first, uint8_t second);

void TolmereSetSpeakerPath(HwContext& hw, bool on);
void TolmereDspReset(HwContext& hw);

enum class ReadBack { NO, YES };
/// False when an image is missing, or is not taken, or does not read back.
bool TolmereLoadImages(HwContext& hw, Firmware group, ReadBack check);

/// Of the two DSPs of revision 3, the one that can measure neither the line nor its own offset.
constexpr uint32_t EARLY_DSP = 0x0100'0100;
/// Loads revision 3's firmware; `afterLoading`, if not null, runs before it is started.
bool TolmereRev3Programme(HwContext& hw, void (*afterLoading)(HwContext&));

/// Each stores the operations of the chip set for this revision.
void TolmereSetInstallOps(HwContext& hw);
void Si3034InstallOps(HwContext& hw);
void GrenmoorInstallOps(HwContext& hw);

// What the chip sets share.

/// The last steps of loading before revision 3: starts the firmware, and adds the common images.
bool TolmereStartFirmware(HwContext& hw);
/// The ring detector's limits, in periods of a clock of `clockHz`.
void TolmereSetRingPeriods(HwContext& hw, uint32_t clockHz);
void TolmereSetSpeaker(HwContext& hw, bool on, uint32_t level, uint16_t lowGain, uint16_t mediumGain);
void TolmereCloseLoop(HwContext& hw, bool closed);
/// Debug commands 3 to 7.
void TolmerePokeDsp(HwContext& hw, uint32_t code);

/// Routines of the firmware before revision 3.
constexpr uint16_t DSP_APPLY_LINE_WORDS = 0xD8A0, DSP_RUN_COMMON = 0xE800;
constexpr int32_t TOLMERE_NOMINAL_MA = 50;
