// The transmitting half of the HDLC framer.
#include "link/framers/hdlc.h"
#include "link/framers/in_band.h"
#include "signal/dsp/bits.h"
#include "signal/dsp/vector.h"

#include <bit>
#include <utility>

namespace {

using Expecting = HdlcTransmitter::Expecting;

/// Without its end in sight, a frame starts only with this much in hand, so that it does not run dry at once.
constexpr int FRAME_START_OCTETS = 64;
/// An extended command's length octet, less this, is the number of octets that follow.
constexpr int EXTENDED_LENGTH_BIAS = 0x1F;

void SendRaw(HdlcTransmitter& tx, uint8_t octet)
{
    tx.line.Push(octet, 8);
    tx.afterFlag = octet == FLAG_OCTET;
}

void SendStuffed(HdlcTransmitter& tx, uint8_t octet)
{
    tx.afterFlag = false;
    if (IsPlainOctet(octet, tx.ones)) {
        tx.ones = std::countl_one(octet);
        return tx.line.Push(octet, 8);
    }
    for (int i = 0; i < 8; ++i) {
        const uint32_t bit = octet >> i & 1;
        tx.line.Push(bit, 1);
        tx.ones = bit ? tx.ones + 1 : 0;
        if (tx.ones == HDLC_MAX_ONES) {
            tx.line.Push(0, 1);
            tx.ones = 0;
        }
    }
}

void SendData(HdlcFramer& f, uint8_t octet)
{
    HdlcTransmitter& tx = f.tx;
    if (f.transparent)
        return SendRaw(tx, octet);
    if (tx.awaitingResume) {
        ++tx.replacedOctets;
        return SendRaw(tx, FLAG_OCTET);
    }
    if (!std::exchange(tx.inFrame, true)) {
        if (!tx.afterFlag)
            SendRaw(tx, FLAG_OCTET);
        tx.fcs = CRC16_PRESET;
        tx.ones = 0;
    }
    tx.fcs = DspCrc16Update(octet, tx.fcs);
    SendStuffed(tx, octet);
}

/// Ends the frame, if one is open, with a flag or an abort.
void BreakOff(HdlcTransmitter& tx, uint8_t octet)
{
    tx.inFrame = false;
    HdlcQueueFill(tx, 1, octet);
}

void CloseFrame(HdlcFramer& f)
{
    if (f.tx.inFrame && !(f.syncAccess && (f.word & HdlcWord::UNCHECKED))) {
        const int fcs = ~f.tx.fcs;
        SendStuffed(f.tx, static_cast<uint8_t>(fcs));
        SendStuffed(f.tx, static_cast<uint8_t>(fcs >> 8));
    }
    f.tx.endPending = false;
    BreakOff(f.tx, FLAG_OCTET);
}

void QueueSyncOctets(HdlcFramer& f, int atLeast)
{
    using namespace SyncAccessWord;
    HdlcQueueFill(f.tx, atLeast, static_cast<uint8_t>(SYN1.Of(f.syncWord)));
    if (SYNC_OCTETS.Of(f.syncWord) > 1) {
        f.tx.fillCount += atLeast % 2;
        f.tx.fillPattern[1] = static_cast<uint8_t>(SYN2.Of(f.syncWord));
    }
}

void OnUnderrun(HdlcFramer& f, int octetsToFill)
{
    HdlcTransmitter& tx = f.tx;
    const bool fresh = !std::exchange(tx.underrunReported, true);
    if (f.transparent) {
        QueueSyncOctets(f, octetsToFill);
        if (fresh)
            DeliverCode(InBand::UNDERRUN, f.port.rxSink);
        return;
    }

    if (!tx.inFrame) {
        HdlcQueueFill(tx, octetsToFill, HdlcIdleOctet(f));
    } else {
        tx.awaitingResume = f.syncWord & SyncAccessWord::FLAG_ON_UNDERRUN;
        BreakOff(tx, tx.awaitingResume ? FLAG_OCTET : MARK_OCTET);
        if (f.syncAccess)
            DeliverCode(InBand::UNDERRUN, f.port.rxSink);
    }
    if (fresh)
        f.port.Tell(FramingEvent::TX_UNDERRUN);
}

/// Adds to what is left of the DTE's block; false if the DTE has nothing.
bool Fetch(HdlcFramer& f)
{
    HdlcTransmitter& tx = f.tx;
    const int kept = tx.end - tx.next;
    DspCopy(Bytes{f.txBuffer}.subspan(tx.next, kept), f.txBuffer);
    const int given = f.port.txSource(Bytes{f.txBuffer}.subspan(kept));
    tx.next = 0;
    tx.end = kept + given;
    if (given > 0) {
        tx.underrunReported = false;
        tx.endPending |= !(f.word & HdlcWord::EXPLICIT_END);
    }
    return given > 0;
}

bool MayTakeOctet(const HdlcFramer& f)
{
    const HdlcTransmitter& tx = f.tx;
    if (!f.syncAccess || f.transparent || tx.inFrame || tx.expecting != Expecting::DATA || tx.octetsToSkip > 0)
        return true;
    const ConstBytes held = ConstBytes{f.txBuffer}.subspan(tx.next, tx.end - tx.next);
    const auto isFraming = [](uint8_t em, uint8_t code) {
        return IsEm(em) && InBand{code} >= InBand::MARK && InBand{code} <= InBand::RESUME;
    };
    return Count(held) >= FRAME_START_OCTETS || std::ranges::adjacent_find(held, isFraming) != held.end();
}

void Resume(HdlcFramer& f)
{
    const int replaced = std::exchange(f.tx.replacedOctets, 0);
    f.tx.awaitingResume = false;
    f.port.rxSink(std::array{EM, Raw(InBand::OCTET_COUNT), static_cast<uint8_t>(replaced), uint8_t{0}});
}

void Obey(HdlcFramer& f, uint8_t code)
{
    HdlcTransmitter& tx = f.tx;
    switch (InBand{code}) {
    case InBand::EXTENDED_MANUFACTURER:
    case InBand::EXTENDED_0:
    case InBand::EXTENDED_1: tx.expecting = Expecting::LENGTH; break;
    case InBand::MARK:
        f.transparent = true;
        tx.inFrame = false;
        QueueSyncOctets(f, 1);
        HdlcRestartReceiver(f);
        break;
    case InBand::FLAG:
        CloseFrame(f);
        if (std::exchange(f.transparent, false))
            HdlcRestartReceiver(f);
        break;
    case InBand::ABORT: BreakOff(tx, MARK_OCTET); break;
    case InBand::HUNT: HdlcRestartReceiver(f); break;
    case InBand::RESUME: Resume(f); break;
    case InBand::RATE: tx.octetsToSkip = 2; break;
    default:
        const Unshielded data = Unshield(code);
        for (const uint8_t octet : ConstBytes{data.octets}.first(data.count))
            SendData(f, octet);
    }
}

void TakeOctet(HdlcFramer& f, uint8_t octet)
{
    HdlcTransmitter& tx = f.tx;
    const Expecting expected = std::exchange(tx.expecting, Expecting::DATA);
    if (tx.octetsToSkip > 0)
        --tx.octetsToSkip;
    else if (expected == Expecting::LENGTH)
        tx.octetsToSkip = octet - EXTENDED_LENGTH_BIAS;
    else if (expected == Expecting::CODE)
        Obey(f, octet);
    else if (f.syncAccess && IsEm(octet))
        tx.expecting = Expecting::CODE;
    else
        SendData(f, octet);
}

/// Takes one step towards more bits for the line.
void Advance(HdlcFramer& f, int octetsToFill)
{
    HdlcTransmitter& tx = f.tx;
    if (tx.fillCount > 0) {
        --tx.fillCount;
        SendRaw(tx, tx.fillPattern[0]);
        std::swap(tx.fillPattern[0], tx.fillPattern[1]);
    } else if (tx.next == tx.end) {
        if (tx.endPending && tx.inFrame)
            CloseFrame(f);
        else if (!Fetch(f))
            OnUnderrun(f, octetsToFill);
    } else if (MayTakeOctet(f)) {
        TakeOctet(f, f.txBuffer[tx.next++]);
    } else if (!Fetch(f)) {
        HdlcQueueFill(tx, octetsToFill, HdlcIdleOctet(f));
    }
}

} // namespace

int FramerHdlcTransmit(HdlcFramer& f, Bytes buffer)
{
    for (int i = 0; i < Count(buffer); ++i) {
        while (f.tx.line.count < 8)
            Advance(f, Count(buffer) - i);
        buffer[i] = f.tx.line.PopOctet();
    }
    return Count(buffer);
}
