// The figures of the current or the last call.
#pragma once

#include "base/modulation.h"
#include "base/status.h"

/// Why a call ended.
enum class Cause : uint8_t {
    UNKNOWN = 0,
    NO_PREVIOUS_CALL = 1,
    IN_PROGRESS = 2,
    CALL_WAITING = 3,
    HARDWARE_FAILURE = 21,
    INACTIVITY = 25,
    DTR_LOW = 31,
    DTR_DROP = 32,
    NO_NUMBER = 40,
    BLACKLISTED = 41,
    ATTEMPT_LIMIT = 42,
    EXTENSION_OFF_HOOK = 43,
    CONNECTION_TIMEOUT = 44,
    INCOMING_CALL = 45,
    NO_LOOP_CURRENT = 46,
    NO_DIAL_TONE = 47,
    VOICE_DETECTED = 48,
    REORDER = 49,
    SIT_TONE = 50,
    LINE_BUSY = 51,
    LONG_SPACE = 52,
    CARRIER_LOST = 60,
    TRAINING_FAILED = 61,
    NO_COMMON_MODULATION = 62,
    RETRAIN_FAILED = 63,
    RETRAIN_LIMIT = 64,
    CLEARDOWN_RECEIVED = 65,
    FAX_DETECTED = 66,
    USER_INTERRUPT = 80,
    HANGUP_COMMAND = 81,
    RESET_COMMAND = 82,
    BAD_FRAME = 90,
    NO_ERROR_CONTROL = 91,
    PROTOCOL_VIOLATION = 92,
    RETRANSMISSION_LIMIT = 93,
    NEGOTIATION_FAILED = 94,
    DISCONNECT_RECEIVED = 95,
    SABME_RECEIVED = 96,
    SYNCHRONISATION_LOSS = 100,
};

/// How far the set-up of a call came.
enum class CallPhase : uint8_t {
    NONE = 0,
    NO_DIAL_TONE = 1,
    BUSY = 3,
    STARTED = 4,
    ANSWER_TONE = 7,
    DATA_ANSWER = 8,
    V21_SIGNAL = 9,
    V8BIS_SIGNAL = 11,
};

enum class LinkKind : uint8_t { DATA = 0, FAX = 1, V80 = 8 };

/// The fields of ConnectionInfo::protocolWord, which connectionFlags repeats.
constexpr BitField PROTOCOL_ERROR_CONTROL{4, 2};
constexpr BitField PROTOCOL_COMPRESSION{8, 2};
enum class ErrorControl { NONE, LAPM, MNP };
enum class Compression { NONE, V42BIS, MNP5, V44 };

/// The bits of ConnectionInfo::connectionFlags.
constexpr uint32_t CONNECTION_RX_DATA = Bit(0);
constexpr uint32_t CONNECTION_TX_DATA = Bit(1);
constexpr uint32_t CONNECTION_RX_RATE = Bit(2);
constexpr uint32_t CONNECTION_TX_RATE = Bit(3);
constexpr uint32_t CONNECTION_UP = CONNECTION_RX_DATA | CONNECTION_TX_DATA | CONNECTION_RX_RATE | CONNECTION_TX_RATE;
/// The next handshake resumes this call, so its modulation report is not a new connection's.
constexpr uint32_t CONNECTION_KEEPS_MODULATION = Bit(10);

/// Part of the stored profile, so its layout is fixed.
struct ConnectionInfo {
    RateMask rxRate;
    RateMask txRate;
    RateMask firstRxRate;
    RateMask firstTxRate;
    uint32_t protocolWord;
    ModulationMask rxModulation;
    ModulationMask txModulation;
    uint16_t rxSymbolRate; ///< Hz
    uint16_t txSymbolRate;
    uint32_t roundTripDelay; ///< 1/16 ms
    uint32_t connectionFlags;
    uint8_t renegRequested;
    uint8_t renegGranted;
    uint8_t retrainsRequested;
    uint8_t retrainsGranted;
    CallPhase callPhase;
    LinkKind linkKind;
    Cause terminationCause;
    int16_t txPowerDb; ///< this and the next in 1/16 dB
    int16_t txPowerAdjust;
    uint8_t rxLevel;        ///< -dBm
    alignas(2) uint8_t snr; ///< dB
    uint32_t rxChars;
    uint32_t txChars;
    uint8_t linkEventCount;
    uint32_t rxFrames;
    uint32_t txFrames;
    uint16_t rxFrameErrors;
    uint16_t txFrameErrors;
    uint16_t frameSize;
    uint16_t compressionSize;
    int16_t txCarrier; ///< Hz
    int16_t rxCarrier;
    uint8_t callWaitingCount;
    uint8_t seamlessRateChange;
    uint32_t rbsMap;
    uint32_t padValue;      ///< dB
    uint32_t nearEchoLevel; ///< -dBm
    uint32_t farEchoLevel;
    uint32_t digitalModemGuess;

    /// Data flows both ways at known rates.
    bool IsUp() const { return (connectionFlags & CONNECTION_UP) == CONNECTION_UP; }
    void MarkDown() { connectionFlags &= ~CONNECTION_UP; }
    /// At 75 or 300 bit/s: too slow for error control, and with nothing but the carrier to tell of the far end.
    bool IsSlow() const { return rxRate == RateBit(75) || txRate == RateBit(75) || txRate == RateBit(300); }
    bool IsPcm() const { return rxModulation == Modulation::V90 || rxModulation == Modulation::V92; }

    ErrorControl Protocol() const { return static_cast<ErrorControl>(PROTOCOL_ERROR_CONTROL.Of(protocolWord)); }
    Compression Compressor() const { return static_cast<Compression>(PROTOCOL_COMPRESSION.Of(protocolWord)); }
    /// -dBm.
    int TxLevel() const { return ((txPowerDb - txPowerAdjust + 8) >> 4) + 10; }
    uint32_t RoundTripMs() const { return (roundTripDelay + 8) >> 4; }
};

static_assert(offsetof(ConnectionInfo, txPowerDb) == 48 && offsetof(ConnectionInfo, snr) == 54);
static_assert(offsetof(ConnectionInfo, rxFrames) == 68 && sizeof(ConnectionInfo) == 112);

ConnectionInfo& CtlConnection();

void CtlResetConnectionInfo(ConnectionInfo& info, Cause initialCause);
/// Tells the shell the present value of one item.
void CtlReportConnectionInfo(ConnectionItem item);
/// Sets and reports the termination cause.
void CtlSetCause(Cause cause);
/// Takes from a status record whatever figure it carries.
void CtlRecordFigures(const StatusRecord& record);

const char* CtlTerminationCauseText(uint32_t cause);
const char* CtlErrorControlName(uint32_t protocolWord);
const char* CtlCompressionName(uint32_t protocolWord);
