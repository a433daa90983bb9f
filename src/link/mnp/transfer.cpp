// MNP's data phase: numbered frames, credit, retransmission and attentions.
#include "link/data_link.h"
#include "link/mnp/options.h"
#include "link/mnp/session.h"

#include <utility>

namespace {

constexpr int BREAK_MS = 100;

int Distance(uint8_t from, uint8_t to)
{
    return static_cast<uint8_t>(to - from);
}

bool RetriesExhausted(const MnpState& m, int retries)
{
    constexpr int LIMITS[] = {0, 4, 8, 20};
    const int limit = LIMITS[MnpOption::RETRY_LIMIT.Of(m.options)];
    return limit != 0 && retries >= limit;
}

int Credit(const MnpState& m)
{
    return m.parameters.window - Distance(m.transfer.lastDelivered, m.transfer.lastReceived);
}

bool WithinCredit(const MnpState& m)
{
    const MnpTransfer& t = m.transfer;
    return Distance(t.lastAcknowledged, t.lastSent) < std::min(t.peerCredit, m.parameters.window);
}

void Rewind(MnpState& m)
{
    MnpTransfer& t = m.transfer;
    t.lastSent = t.lastAcknowledged;
    t.progressTime = t.rewindTime = m.clock;
    if (RetriesExhausted(m, ++t.retransmissions))
        MnpDisconnect(m, DisconnectReason::RETRY_FAILED);
}

void MnpProcessAcks(MnpState& m, uint8_t sequence, uint8_t credit)
{
    MnpTransfer& t = m.transfer;
    const int acknowledged = Distance(t.lastAcknowledged, sequence);
    if (acknowledged > Distance(t.lastAcknowledged, t.lastBuilt))
        return;
    t.peerCredit = credit;
    if (acknowledged > 0) {
        if (acknowledged > Distance(t.lastAcknowledged, t.lastSent))
            t.lastSent = sequence;
        t.lastAcknowledged = sequence;
        t.progressTime = m.clock;
        t.retransmissions = 0;
    } else if (t.lastSent != sequence && (t.retransmissions == 0 || m.Since(t.rewindTime) > m.times.rewindGuard)) {
        Rewind(m);
    }
}

void TakeInformation(MnpState& m, const MnpFrame& frame)
{
    MnpTransfer& t = m.transfer;
    if (Count(frame.information) > m.parameters.maxInformation)
        return;
    if (Distance(t.lastReceived, frame.sequence) != 1) {
        if (Distance(frame.sequence, t.lastReceived) >= m.parameters.window)
            MnpReportGap(m);
    } else if (Credit(m) > 0) {
        MnpInformation& slot = t.received[++t.lastReceived % MNP_MAX_WINDOW];
        slot.length = Count(frame.information);
        std::ranges::copy(frame.information, slot.octets.begin());
        if (t.unacknowledged++ == 0)
            t.firstUnacknowledgedTime = m.clock;
        t.gapReported = false;
        t.trafficTime = m.clock;
    }
}

void TakeAttention(MnpState& m, const MnpFrame& frame)
{
    m.attentionAckOwed = true;
    if (std::exchange(m.attentionReceived, frame.sequence) == frame.sequence)
        return;
    switch (MnpAttention{frame.detail}) {
    case MnpAttention::DESTRUCTIVE:
        MnpResetData(m);
        DpReportLinkBreak(BreakType::DESTRUCTIVE, BREAK_MS);
        break;
    case MnpAttention::EXPEDITED: DpReportLinkBreak(BreakType::EXPEDITED, BREAK_MS); break;
    default: m.breakAfterData = true;
    }
}

void TakeAttentionAck(MnpState& m, uint8_t sequence)
{
    if (!m.attentionOutstanding || sequence != m.attentionSent)
        return;
    if (m.Renumbering())
        MnpResetData(m);
    m.attentionOutstanding = m.attentionOwed = false;
}

int Deliver(MnpState& m, ConstBytes octets)
{
    return m.parameters.compressed ? Mnp5Decompress(m.transfer.compressor, octets, m.rxSink) : m.rxSink(octets);
}

void DeliverInOrder(MnpState& m)
{
    MnpTransfer& t = m.transfer;
    for (; t.lastDelivered != t.lastReceived; ++t.lastDelivered) {
        const MnpInformation& slot = t.received[(t.lastDelivered + 1) % MNP_MAX_WINDOW];
        t.headDelivered += Deliver(m, ConstBytes(slot.octets).first(slot.length).subspan(t.headDelivered));
        if (t.headDelivered < slot.length)
            return;
        t.headDelivered = 0;
    }
    if (t.compressor.decoded.Drain(m.rxSink) && std::exchange(m.breakAfterData, false))
        DpReportLinkBreak(BreakType::IN_SEQUENCE, BREAK_MS);
}

void MnpDecideAck(MnpState& m)
{
    MnpTransfer& t = m.transfer;
    const bool ownDataReady = WithinCredit(m) && (t.dteBusy || t.lastSent != t.lastBuilt);
    const bool delayed =
        t.unacknowledged > 0 && m.Since(t.firstUnacknowledgedTime) >= m.times.ackDelay && !ownDataReady;
    const bool halfWindow = 2 * t.unacknowledged >= m.parameters.window;
    const bool creditRegained = t.creditGiven == 0 && Credit(m) > 0;
    if (delayed || halfWindow || creditRegained || m.Since(t.ackTime) >= m.times.ackForce)
        t.acksOwed = std::max(t.acksOwed, 1);
}

bool BuildInformation(MnpState& m)
{
    MnpTransfer& t = m.transfer;
    MnpInformation& slot = t.sent[(t.lastBuilt + 1) % MNP_MAX_WINDOW];
    const Bytes room = Bytes(slot.octets).first(m.fillOctets);
    slot.length = m.parameters.compressed ? Mnp5Compress(t.compressor, m.txSource, room) : m.txSource(room);
    t.dteBusy = slot.length > 0 && slot.length + MNP5_RESERVE >= m.fillOctets;
    if (slot.length == 0)
        return false;
    ++t.lastBuilt;
    return true;
}

int BuildInformationFrame(MnpState& m, Bytes frame)
{
    MnpTransfer& t = m.transfer;
    if (!WithinCredit(m) || (t.lastSent == t.lastBuilt && !BuildInformation(m)))
        return 0;
    if (t.lastSent == t.lastAcknowledged)
        t.progressTime = m.clock;
    t.trafficTime = m.clock;
    const MnpInformation& slot = t.sent[++t.lastSent % MNP_MAX_WINDOW];
    const int header = MnpBuildFrame(MnpType::LT, t.lastSent, 0, m.parameters.optimised, frame);
    std::copy_n(slot.octets.begin(), slot.length, frame.begin() + header);
    return header + slot.length;
}

} // namespace

void MnpResetData(MnpState& m)
{
    MnpTransfer& t = m.transfer;
    Zero(t);
    Mnp5Reset(t.compressor);
    t.peerCredit = t.creditGiven = m.parameters.window;
    t.ackTime = t.trafficTime = m.clock;
}

void MnpReportGap(MnpState& m)
{
    // The repetition is what tells the peer to go back. One pair answers all the frames behind the gap.
    if (!std::exchange(m.transfer.gapReported, true))
        m.transfer.acksOwed = 2;
}

void MnpTakeFrame(MnpState& m, const MnpFrame& frame)
{
    if (frame.type == MnpType::LN)
        TakeAttention(m, frame);
    else if (frame.type == MnpType::LNA)
        TakeAttentionAck(m, frame.sequence);
    else if (frame.type == MnpType::LA && !m.Renumbering())
        MnpProcessAcks(m, frame.sequence, frame.detail);
    else if (frame.type == MnpType::LT && !m.Renumbering())
        TakeInformation(m, frame);
}

void MnpPollTransfer(MnpState& m)
{
    MnpTransfer& t = m.transfer;
    if (m.attentionOutstanding && m.Since(m.attentionTime) >= m.times.attentionRetry) {
        if (RetriesExhausted(m, m.attentionTries++))
            return MnpDisconnect(m, DisconnectReason::RETRY_FAILED);
        m.attentionOwed = true;
        m.attentionTime = m.clock;
    }
    DeliverInOrder(m);
    MnpDecideAck(m);
    if (t.lastSent != t.lastAcknowledged && m.Since(t.progressTime) >= m.times.retransmission)
        Rewind(m);
    if (m.times.inactivity != 0 && m.Since(t.trafficTime) >= m.times.inactivity)
        MnpDisconnect(m, DisconnectReason::INACTIVITY);
}

bool MnpSendAttention(MnpState& m, MnpAttention attention)
{
    if (m.phase != MnpPhase::CONNECTED || m.parameters.protocolLevel < 2 || m.attentionOutstanding)
        return false;
    m.attention = attention;
    m.attentionOutstanding = m.attentionOwed = true;
    ++m.attentionSent;
    m.attentionTries = 0;
    m.attentionTime = m.clock;
    return true;
}

int MnpBuildAck(MnpState& m, Bytes frame)
{
    MnpTransfer& t = m.transfer;
    if (t.acksOwed == 0 || m.Renumbering())
        return 0;
    --t.acksOwed;
    t.unacknowledged = 0;
    t.ackTime = m.clock;
    t.creditGiven = static_cast<uint8_t>(Credit(m));
    return MnpBuildFrame(MnpType::LA, t.lastReceived, t.creditGiven, m.parameters.optimised, frame);
}

int MnpNextTransferFrame(MnpState& m, Bytes frame)
{
    if (std::exchange(m.attentionAckOwed, false))
        return MnpBuildFrame(MnpType::LNA, m.attentionReceived, 0, false, frame);
    if (std::exchange(m.attentionOwed, false))
        return MnpBuildFrame(MnpType::LN, m.attentionSent, Raw(m.attention), false, frame);
    const int length = MnpBuildAck(m, frame);
    return length > 0 || m.attentionOutstanding ? length : BuildInformationFrame(m, frame);
}
