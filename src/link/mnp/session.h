// The state of an MNP link, and its data phase.
#pragma once

#include "base/hooks.h"
#include "base/status.h"
#include "link/compression/mnp5.h"
#include "link/mnp/async_framing.h"

constexpr int MNP_MAX_WINDOW = 16;

enum class MnpPhase : uint8_t { IDLE, REQUESTING, ACKNOWLEDGING, CONNECTED, DISCONNECTING };

/// In ms.
struct MnpTimes {
    uint32_t linkRequestRetry;
    uint32_t retransmission;
    uint32_t ackDelay;
    uint32_t ackForce;
    uint32_t attentionRetry;
    uint32_t ackWait;     ///< for the originator's first LA to leave
    uint32_t rewindGuard; ///< until an LA can tell of a frame sent now
    uint32_t inactivity;  ///< 0 for no limit
};

struct MnpInformation {
    std::array<uint8_t, MNP_MAX_INFORMATION> octets;
    int length;
};

/// Everything that starts afresh with a new link or a destructive attention. Frame n lies in slot n modulo the size.
struct MnpTransfer {
    std::array<MnpInformation, MNP_MAX_WINDOW> sent;
    uint8_t lastAcknowledged;
    uint8_t lastSent; ///< goes back for a retransmission
    uint8_t lastBuilt;
    uint8_t peerCredit;
    bool dteBusy; ///< the DTE had more than the last frame took
    int retransmissions;
    uint32_t progressTime;
    uint32_t rewindTime;

    std::array<MnpInformation, MNP_MAX_WINDOW> received;
    uint8_t lastDelivered;
    uint8_t lastReceived;
    int headDelivered; ///< what the DTE has taken of the next frame
    int unacknowledged;
    uint32_t firstUnacknowledgedTime;
    int acksOwed;
    bool gapReported;
    uint8_t creditGiven;
    uint32_t ackTime;
    uint32_t trafficTime;

    Mnp5State compressor;
};

struct MnpState {
    uint32_t options;
    ByteSink rxSink;
    ByteSource txSource;
    int32_t rxOctetMicroseconds;
    int32_t txOctetMicroseconds;
    int32_t roundTripMicroseconds;
    MnpTimes times;
    uint32_t clock; ///< ms

    MnpPhase phase;
    uint32_t phaseTime; ///< of entering it, or of the last link request
    MnpParameters parameters;
    int fillOctets;
    int linkRequestTries;
    bool linkRequestOwed;
    bool peerAcknowledged;
    DisconnectReason disconnectReason;
    bool disconnectOwed;

    /// What a caller without error control typed while we waited for its link request.
    std::array<uint8_t, 250> capture;
    int captured;

    uint8_t attentionSent;
    uint8_t attentionReceived;
    MnpAttention attention;
    bool attentionOutstanding;
    bool attentionOwed;
    bool attentionAckOwed;
    bool breakAfterData;
    int attentionTries;
    uint32_t attentionTime;

    MnpTransfer transfer;
    MnpAsyncTransmitter asyncTransmitter;
    MnpAsyncReceiver asyncReceiver;

    uint32_t Since(uint32_t time) const { return clock - time; }
    /// The peer's frames carry the old numbers until it has seen a destructive attention.
    bool Renumbering() const { return attentionOutstanding && attention == MnpAttention::DESTRUCTIVE; }
};

MnpState& Mnp();

void MnpDisconnect(MnpState& m, DisconnectReason reason);
void MnpResetData(MnpState& m);

/// A frame of the data phase has arrived, or a damaged one.
void MnpTakeFrame(MnpState& m, const MnpFrame& frame);
void MnpReportGap(MnpState& m);

/// Runs the data phase's timers and delivers received data.
void MnpPollTransfer(MnpState& m);

/// Asks for an attention to be sent. False if the link cannot carry one now.
bool MnpSendAttention(MnpState& m, MnpAttention attention);

/// Writes the next frame of the data phase and answers its length, or 0.
int MnpBuildAck(MnpState& m, Bytes frame);
int MnpNextTransferFrame(MnpState& m, Bytes frame);
