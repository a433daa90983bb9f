// The HDLC framer: flags, zero insertion and the 16-bit FCS, plain or with V.80's synchronous access on top.
#pragma once

#include "link/framers/port.h"

namespace HdlcWord {
constexpr BitField LEADING_IDLE_OCTETS{0, 6};
constexpr uint32_t LONG_FCS = Bit(12);       ///< refused
constexpr BitField FLAGS_TO_REPORT{14, 2};   ///< 1, 2, 4 or 12 make FramingEvent::FLAGS_DETECTED
constexpr uint32_t EXPLICIT_END = Bit(16);   ///< otherwise each block from the source is a frame
constexpr uint32_t DELIVER_PIECES = Bit(17); ///< otherwise a frame that outgrows the buffer is dropped
constexpr uint32_t IDLE_MARKS = Bit(18);
constexpr uint32_t UNCHECKED = Bit(19); ///< delivers every frame, with its FCS
constexpr uint32_t KEEP_FCS = Bit(20);
} // namespace HdlcWord

namespace SyncAccessWord {
constexpr BitField SYNC_OCTETS{0, 2}; ///< how many the transparent receiver hunts for; 3 counts as 2
constexpr uint32_t IDLE_MARKS = Bit(2);
constexpr uint32_t FLAG_ON_UNDERRUN = Bit(4); ///< otherwise an underrun aborts the frame
constexpr BitField FCS{6, 2};
constexpr uint32_t NO_FCS = 0;
constexpr uint32_t LONG_FCS = 2; ///< refused
constexpr BitField SYN1{16, 8};
constexpr BitField SYN2{24, 8};
} // namespace SyncAccessWord

constexpr int HDLC_FCS_OCTETS = 2;
constexpr int HDLC_MAX_FRAME = 272;
/// After this many ones in a row a zero is inserted; one more make a flag, and two more an abort.
constexpr int HDLC_MAX_ONES = 5;

/// Whether an octet that follows `ones` ones takes part in no run of HDLC_MAX_ONES, and so passes as it is.
constexpr bool IsPlainOctet(uint8_t octet, int ones)
{
    const uint32_t bits = ((octet + 1u) << ones) - 1;
    const uint32_t pairs = bits & bits >> 1;
    return !(pairs & pairs >> 2 & bits >> 4);
}

struct HdlcReceiver {
    enum class State : uint8_t {
        FLAG_HUNT,
        IDLE,  ///< marks after a flag
        FRAME, ///< after a flag, whether or not a frame has begun
        SYNC_HUNT,
        TRANSPARENT,
    };

    State state;
    int ones;
    BitQueue data;
    uint16_t fcs;
    int length;     ///< in the buffer
    bool overgrown; ///< the buffer has been full
    int flagsToReport;
};

struct HdlcTransmitter {
    BitQueue line;
    bool afterFlag; ///< the last bits queued were a flag, which can open a frame
    int ones;
    uint16_t fcs;
    bool inFrame;
    bool endPending;
    bool underrunReported;

    /// Octets that go out as they are, ahead of any data: the two of the pattern in turn.
    int fillCount;
    std::array<uint8_t, 2> fillPattern;

    /// What is left of the DTE's block.
    int next;
    int end;

    // Synchronous access.
    enum class Expecting : uint8_t { DATA, CODE, LENGTH };
    Expecting expecting;
    int octetsToSkip;
    bool awaitingResume; ///< data is replaced by flags, and counted
    uint16_t replacedOctets;
};

struct HdlcFramer {
    FramerPort port;
    uint32_t word;
    bool syncAccess;
    uint32_t syncWord;
    bool transparent; ///< synchronous access without frames
    HdlcReceiver rx;
    HdlcTransmitter tx;

    // Configuring leaves these alone, for the sink or source that is using one may be what configures.
    std::array<uint8_t, HDLC_MAX_FRAME + HDLC_FCS_OCTETS> rxBuffer;
    std::array<uint8_t, HDLC_MAX_FRAME> txBuffer;
};

/// Both answer false, and change nothing, for a word that asks for the 32-bit FCS.
bool FramerConfigureHdlc(HdlcFramer& framer, uint32_t word, const FramerPort& port);
bool FramerConfigureSyncAccess(HdlcFramer& framer, uint32_t word, const FramerPort& port);

/// Frames that are too long, shorter than an octet and the FCS, or not whole octets never reach the sink as good.
int FramerHdlcReceive(HdlcFramer& framer, ConstBytes octets);
int FramerHdlcTransmit(HdlcFramer& framer, Bytes buffer);

/// Takes Message::CONTROL_FRAMER.
bool FramerHdlcHandleMessage(HdlcFramer& framer, const CoreMessage& message);

// Between the framer's halves.

/// Makes the receiver look for what the sub-mode starts with: a flag, the sync octets or nothing.
void HdlcRestartReceiver(HdlcFramer& framer);
void HdlcQueueFill(HdlcTransmitter& tx, int count, uint8_t octet);
uint8_t HdlcIdleOctet(const HdlcFramer& framer);
