// The hardware layer's state of one modem device.
#pragma once

#include "hardware/operations.h"
#include "hardware/usb/usb_device.h"
#include "hardware/v92_store.h"
#include "kernel/device_io.h"
#include "kernel/hd_audio.h"
#include "kernel/sync.h"

#include <atomic>

struct ModemDeviceExtension;

/// As the registry value "CodecType" gives it.
enum class CodecType : uint32_t {
    UNKNOWN = 0,
    VIA = 15,
    INTEL = 16,
    SIS = 18,
    ALI = 20,
    ALI_1535P = 24,
    TOLMERE = 43,
    VANDRY = 44,
    NVIDIA = 45,
    REALTEK = 46,
    AMD = 47,
    ATI = 48,
    USB = 49,
    HD_AUDIO = 50,
    HALVET = 51,
    CORVANE = 52,
};

/// On any bus but the default one, a caller at passive level stays there while it holds the core lock.
enum class BusAttachment : uint8_t { DEFAULT = 0, HD_AUDIO = 1, PCI_CHIP = 3, USB = 4 };

/// What the core is told of the line interface whenever the country changes: the codec's own loop delay, in 1/16 ms.
/// Selection gives each family the kind of its usual chip; the chip set that its back-end binds then gives its own.
enum class ChipKind : uint32_t {
    // By family, at selection.
    AC97_CODEC = 108,
    MAKER_PCI_CHIP = 131, ///< the Halvet and the Corvane
    TOLMERE_GROUP = 140,
    USB_MODEM = 140,
    HD_AUDIO = 160,
    UNKNOWN = 160,
    VANDRY = 168,

    // By chip set.
    PELLASK = 131,
    TOLMERE = 131,  ///< and the Tolwick
    GRENMOOR = 136, ///< and the Grenlet
    SECOND_USB_SET = 140,
    CORVANE_HALVET = 145,
    BRISELL = 146,
    JARNELL = 154,
    HDA_CODEC = 154,
    SI3038 = 160,
    SI3034 = 160,
};

/// The bits of HwContext::hwOptions: the registry values "QUARNSetup" and "QUARNSetupGlobal".
namespace Option {
constexpr uint32_t SESSION_RING = Bit(0);
/// The AC'97 rings raise no interrupts at their blocks; the shell's poll thread has the blocks serviced instead.
constexpr uint32_t POLLED_RINGS = Bit(2);
constexpr uint32_t SESSION_FILE = Bit(3);
/// Blocks of transmit lead beyond the short lead. Back-ends rewrite this field and the one below it.
constexpr BitField EXTRA_LEAD{8, 4};
constexpr BitField BACK_END{4, 4};
constexpr uint32_t LEAD_IGNORES_WINDOW = Bit(12);
constexpr uint32_t NO_REJECT_FRAMES = Bit(15);
constexpr uint32_t CLEAR_COUNTRY_LIST = Bit(17);
constexpr uint32_t OEM_DEVICE = Bit(18);
constexpr uint32_t COMMON_WATCHDOG = Bit(19);
constexpr uint32_t V92_BARRED = Bit(20);
constexpr uint32_t NO_APPLET_NOTICES = Bit(21);
constexpr uint32_t FIXED_LINE_PATH = Bit(22);
constexpr uint32_t CALL_AUDIO = Bit(23);
constexpr uint32_t SETUP_COUNTRY = Bit(26);
constexpr uint32_t COPY_WRITES = Bit(27);
} // namespace Option

/// The bits of HwContext::codecFlags that more than one back-end knows.
namespace CodecFlag {
constexpr uint32_t SPEAKERPHONE = Bit(24);
constexpr uint32_t NO_VOICE = Bit(26);
constexpr uint32_t WAKE_FROM_HIBERNATION = Bit(30);
constexpr uint32_t NO_WAKE_FROM_STANDBY = Bit(31);
} // namespace CodecFlag

/// The bits of HwContext::noticeFlags, which the notice applet collects.
namespace NoticeFlags {
constexpr uint32_t COUNTRY_REFUSED = Bit(0);
constexpr uint32_t OVERCURRENT = Bit(1);
constexpr uint32_t CODEC_FAILED = Bit(2);
} // namespace NoticeFlags

constexpr uint32_t BLOCK_BYTES = BLOCK_SAMPLES * sizeof(Sample);
constexpr int BLOCK_MS = 1000 * BLOCK_SAMPLES / CODEC_RATE_HZ;

/// HwContext::chipMode of the chips whose line side times dial pulses itself.
constexpr uint8_t CHIP_MODE_PELLASK = 9;

/// What the bus assigned; a fifth of a kind is ignored.
struct HwResources {
    static constexpr int CAPACITY = 4;

    struct Memory {
        uint64_t start;
        uint32_t length;
    };
    struct Interrupt {
        uint32_t vector;
        KIRQL level;
        bool latched;
        KAFFINITY affinity;
    };

    std::array<Memory, CAPACITY> memory;
    std::array<uint16_t, CAPACITY> portBase;
    std::array<Interrupt, CAPACITY> interrupt;
    int memoryCount, portCount, interruptCount;
};

/// Memory that a bus master can reach; for USB plain pool, with a bus address of 0.
struct CommonBuffer {
    uint8_t* memory;
    uint32_t physical;
    uint32_t length;

    explicit operator bool() const { return memory != nullptr; }
};

enum class PulseState : uint8_t { IDLE, LEAD_IN, BREAK, MAKE, LAST_MAKE, ABORT, SETTLING };

enum class HoldNotice : uint32_t {
    NONE,
    HOLD_REQUESTED,
    CALL_WAITING,
    CALL_WAITING_HANG_UP,
    DATA_MODE_ENTERED,
    DATA_MODE_LEFT,
};

/// What the modem-on-hold applet has yet to collect.
struct AppletNotice {
    HoldNotice holdNotice;
    uint32_t holdTime; ///< in units of 10 ms
    /// A waiting call is announced when its caller ID has come or the countdown has ended.
    bool callWaitingPending;
    int32_t callWaitingCountdownMs;
    std::array<uint8_t, 256> text;
    uint32_t textLength;
};

/// Room in which a back-end or a chip set keeps a state record of its own. It is zeroed at selection.
class StateArea {
public:
    template <typename State>
    State& As()
    {
        static_assert(sizeof(State) <= sizeof bytes && alignof(State) <= alignof(uint64_t));
        return *reinterpret_cast<State*>(bytes);
    }

private:
    alignas(uint64_t) std::byte bytes[256];
};

struct HwContext {
    // Set by the shell when it creates the device.
    ModemDeviceExtension* deviceRecord;
    DEVICE_OBJECT* deviceObject;
    DEVICE_OBJECT* lowerDevice;
    DEVICE_OBJECT* physicalDevice;
    uint32_t deviceNumber; ///< from 1
    KDPC sampleDpc, txRxDpc;
    bool txRxDpcDisabled;

    // Set when the device starts.
    CodecType codecType;
    BusAttachment busAttachment;
    HwOps ops;
    HANDLE driverKey;
    HwResources resources;
    PKINTERRUPT interruptObject;
    DMA_ADAPTER* dmaAdapter;
    HdaBusInterface hdaInterface;
    UsbDeviceContext usb;
    uint32_t controllerConfigAddress; ///< of the function that the probe found
    RegisterWindow pcieWindow;        ///< the Corvane's configuration space, if the bus driver cannot reach all of it
    uint8_t corvaneRevision;
    /// Identification texts 7 and 8. The core keeps the pointers, so a chip set may go on editing its text.
    const char* controllerName;
    const char* chipName;

    // Settings, read when the port opens.
    uint32_t hwOptions;
    uint32_t codecFlags;
    bool disableWakeOnRing;
    uint32_t noticeMask;

    // Power.
    SYSTEM_POWER_STATE systemPowerState;
    PowerLevel powerState;
    bool corvaneInterruptsEnabled; ///< the port is open and the device at full power

    // The back-end.
    StateArea backEnd;
    uint32_t ioBase;
    /// The interrupt routine does nothing unless this is set, and counts itself in `isrActive` before it looks.
    std::atomic<bool> interruptPresent;
    std::atomic<int> isrActive;
    /// A back-end has readied the sample DPCs, so something may have queued them since.
    bool sampleDpcsArmed;
    /// Held by the interrupt routine while it looks at the device, and on any processor by every access to registers
    /// or fields that the routine shares with the rest of the back-end.
    InterruptLock interruptLock;
    /// Hardware sequences that are running with interrupts enabled.
    std::atomic<uint8_t> hwBusy;

    // The sample rings.
    CommonBuffer dmaBuffer;
    uint8_t* rxRing;
    uint8_t* txRing;
    uint32_t rxRingPhysical, txRingPhysical;
    uint32_t samplesPerBlock, bytesPerSample, blockBytes, ringBlocks, ringBytes;
    uint32_t rxIndex; ///< the next block to service
    uint32_t lastServiceTick, lastRxPosition;
    bool dmaRestarted;
    uint32_t dmaIntegrityFailures;
    bool watchdogStopped;

    // The transmit lead, which is short while the far modem measures the round trip.
    uint32_t txLead; ///< bytes
    uint8_t shortLeadBlocks;
    uint32_t removedLeadBlocks; ///< still to be sent as silence, without running the core
    uint32_t txSkipBlocks;      ///< still to be cut from the lead
    uint32_t shortLeadConditions;
    bool leadCutRequested;

    // The line-interface chip.
    StateArea chip;
    uint8_t chipMode;
    uint8_t chipVariant;
    ChipKind chipKind;
    bool chipReinitPending; ///< the chip set has put the line side to sleep
    /// The chip raises no sample interrupts, so the shell's poll thread must move the application's bytes.
    bool samplesAsleep;
    uint32_t countryCode;

    // The line.
    bool offHook;
    uint32_t offHookTick;
    uint8_t speakerPath;
    uint8_t voicePath;     ///< the core wants a host voice stream
    bool voicePathLatched; ///< and the audio service has started it

    // Pulse dialling.
    uint8_t pulseRelay;
    PulseState pulseState;
    uint8_t pulseCount, makeMs, breakMs;
    uint32_t pulseMark, pulseTick, pulseSettlingTick;
    Sample pulseDialLevel; ///< what the loudspeaker plays meanwhile

    // Left by the status handler for the shell.
    bool echoStatus;
    bool profileChanged;
    std::atomic<bool> resultSeen; ///< NO DIALTONE, after which the next write pauses
    std::atomic<uint32_t> noticeFlags;
    AppletNotice applet;
    V92Slots v92;
};
