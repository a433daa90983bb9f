// The state of a LAPM link and the steps that its files share.
#pragma once

#include "link/data_link.h"
#include "link/lapm/detection.h"
#include "link/lapm/parameters.h"

#include <bit>

constexpr int LAPM_MODULUS = 128;
/// The address and the two control octets of an information or supervisory frame.
constexpr int LAPM_HEADER_OCTETS = 3;
constexpr int LAPM_POOL_OCTETS = 4540;

/// The first control octet. An information frame has bit 0 clear.
enum class LapmControl : uint8_t {
    RR = 0x01,
    RNR = 0x05,
    REJ = 0x09,
    SREJ = 0x0D,
    UI = 0x03,
    DM = 0x0F,
    DISC = 0x43,
    UA = 0x63,
    SABME = 0x6F,
    FRMR = 0x87,
    XID = 0xAF,
    TEST = 0xE3,
};

/// The poll or final bit of an unnumbered frame; numbered ones have it in bit 0 of the second control octet.
constexpr uint8_t LAPM_POLL_FINAL = 0x10;

// The information field of the UI frames that carry a break.
constexpr uint8_t LAPM_BRK = 0x40;
constexpr uint8_t LAPM_BRKACK = 0x60;
constexpr uint8_t LAPM_BREAK_TOGGLE = 0x80;
constexpr uint8_t LAPM_BREAK_DESTRUCTIVE = 0x80;
constexpr uint8_t LAPM_BREAK_EXPEDITED = 0x40;
constexpr int LAPM_BREAK_UNIT_MS = 10;

/// The control frames that may be owed, as bits in the order of their priority.
namespace LapmFrame {
constexpr uint16_t XID = 0x4000;
constexpr uint16_t SABME = 0x2000;
constexpr uint16_t DISC = 0x1000;
constexpr uint16_t BREAK = 0x800;
constexpr uint16_t TEST = 0x400;
constexpr uint16_t SUPERVISORY = 0x200;
constexpr uint16_t DM = 0x80;
constexpr uint16_t UA = 0x40;
} // namespace LapmFrame

enum LapmTimer {
    DETECTION_TIMER,
    T401,
    ACK_DELAY,
    T403,
    SREJ_REPEAT,
    BUSY_RETRY,
    STATISTICS_TIMER,
    SHORT_FRAMES_TIMER, ///< while it runs, information frames are half size: after the start, a pause or a
                        ///< retransmission
    LAPM_TIMERS
};

/// The information fields of one direction's window, in a run of the frame pool.
struct LapmWindow {
    struct Slot {
        uint16_t length;
        bool held;   ///< receive side: the frame has arrived
        bool marked; ///< to be sent again, or on the receive side already asked for
    };

    std::array<Slot, LAPM_MAX_WINDOW> slots;
    int size;
    int frameOctets;
    int poolOffset;
    int head; ///< the slot of V(A), or of V(R)

    int Index(int offset) const { return (head + offset) % size; }
    Slot& At(int offset) { return slots[Index(offset)]; }

    void Advance()
    {
        slots[head] = {};
        head = Index(1);
    }
};

/// Everything that starts afresh with a new link or a destructive break.
struct LapmSequence {
    uint8_t sendState;    ///< V(S)
    uint8_t ackState;     ///< V(A)
    uint8_t receiveState; ///< V(R)
    bool peerHeard;       ///< a numbered frame has shown that the peer's link is up
    bool peerBusy;
    bool ownBusy;
    bool rejPending;
    bool rejSent;
    int headDelivered; ///< what the DTE has taken of the frame V(R)
    LapmWindow tx;
    LapmWindow rx;

    int Outstanding() const { return (sendState - ackState) & (LAPM_MODULUS - 1); }
};

/// An information field kept for a frame that is sent later, or more than once.
template <int Capacity>
struct LapmField {
    std::array<uint8_t, Capacity> octets;
    int length;

    ConstBytes Contents() const { return ConstBytes(octets).first(length); }

    void Keep(ConstBytes field)
    {
        length = Count(field);
        std::ranges::copy(field, octets.begin());
    }
};

struct LapmState {
    uint32_t options;
    uint32_t v44Options;
    ByteSink rxSink;
    ByteSource txSource;
    uint8_t ownCommandAddress; ///< also of the peer's responses
    uint8_t peerCommandAddress;

    bool detecting;
    V42Detection detection;

    LapmXidParams proposed;
    LapmXidParams received;
    LapmXidParams negotiated;
    bool linkUp;
    bool awaitingXid;   ///< the UA has come, but the answer to our XID has not
    bool unannounced;   ///< the link runs, but nothing has yet come over it from the peer
    bool farEndHeard;   ///< a frame, or an ADP that names LAPM, has come from the far end
    bool farEndRefused; ///< it has answered our SABME with DM
    LapmSequence sequence;
    std::array<uint8_t, LAPM_POOL_OCTETS> pool;

    uint16_t commandEvents;   ///< LapmFrame bits: commands that await their response
    uint16_t commandSendMask; ///< those of them to be sent now
    uint16_t responseEvents;
    bool finalOwed; ///< by a supervisory response
    bool unnumberedFinalOwed;
    int retries;

    LapmField<3> breakField;
    bool breakWaiting; ///< for the frames before it to be acknowledged
    uint8_t txBreakToggle;
    uint8_t rxBreakToggle;
    LapmField<LAPM_MAX_N401> testCommand;
    LapmField<LAPM_MAX_N401> testResponse;

    // Times in 1/256 of a 10 ms tick.
    int32_t rxOctetTime;
    int32_t txOctetTime;
    int32_t roundTrip;
    std::array<int32_t, LAPM_TIMERS> timers; ///< ticks left; 0 when stopped
    Elapsed sinceTick;

    uint32_t framesSent;
    uint32_t framesRetransmitted;
    uint32_t framesReceived;
    uint32_t framesRejected;

    V42bisState v42bis;
    V44State v44;

    Bytes Field(const LapmWindow& window, int offset)
    {
        return Bytes(pool).subspan(window.poolOffset + window.Index(offset) * window.frameOctets, window.frameOctets);
    }

    bool DestructiveBreakOutstanding() const
    {
        return commandEvents & LapmFrame::BREAK && breakField.octets[1] & LAPM_BREAK_DESTRUCTIVE;
    }
};

LapmState& Lapm();

// lapm.cpp: the life of the link.

void LapmLinkSetup(LapmState& l);
void LapmResetLink(LapmState& l);
void LapmLinkUp(LapmState& l);
/// Reports the running link and what it runs with.
void LapmAnnounceLink(LapmState& l);
/// Resets the link, queues `lastResponse` (a LapmFrame bit, or 0) and reports why.
void LapmLinkDown(LapmState& l, DisconnectReason reason, uint16_t lastResponse = 0);
/// Tells the peer that the link must end, and reports why.
void LapmAbandon(LapmState& l, DisconnectReason reason);
void LapmStartCompressors(LapmState& l);
void LapmDiscardQueues(LapmState& l);
int LapmFetchTxData(LapmState& l, Bytes buffer);
int LapmDeliverRxData(LapmState& l, ConstBytes octets);

template <typename... Values>
void LapmReport(LapmEvent event, Values... values)
{
    Report(DataLink().linkStatusSink, Status::LAPM, event, values...);
}

// timers.cpp: time-outs and the commands that they repeat.

void LapmStartTimer(LapmState& l, LapmTimer timer);
void LapmStartTimerIfIdle(LapmState& l, LapmTimer timer);
void LapmRunTimers(LapmState& l, Elapsed elapsed);
/// Runs T401 while frames await their acknowledgement, and T403 while none do.
void LapmWatchPeer(LapmState& l);
void LapmRequestCommand(LapmState& l, uint16_t command);
void LapmCommandDone(LapmState& l, uint16_t command);

// receive.cpp and transmit.cpp: the framer's callbacks.

int LapmRxFrameSink(ConstBytes frame);
void LapmDeliverInOrder(LapmState& l);
int LapmTxFrameSource(Bytes buffer);
