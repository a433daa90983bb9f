// The receiving half of the HDLC framer.
#include "link/framers/hdlc.h"
#include "link/framers/in_band.h"
#include "signal/dsp/bits.h"
#include "signal/dsp/vector.h"

#include <bit>
#include <utility>

namespace {

using State = HdlcReceiver::State;

constexpr int FLAG_ONES = HDLC_MAX_ONES + 1;
constexpr int ABORT_ONES = HDLC_MAX_ONES + 2;
/// By the time a flag shows itself, its zero and five of its ones have been taken for data.
constexpr int FLAG_BITS_TAKEN = 1 + HDLC_MAX_ONES;

void Deliver(const HdlcFramer& f, int length)
{
    const ConstBytes data = ConstBytes{f.rxBuffer}.first(length);
    if (f.syncAccess)
        DeliverShielded(data, f.port.rxSink);
    else
        f.port.rxSink(data);
}

void Signal(const HdlcFramer& f, InBand code)
{
    if (f.syncAccess)
        DeliverCode(code, f.port.rxSink);
}

int StrippedOctets(const HdlcFramer& f)
{
    return f.word & (HdlcWord::UNCHECKED | HdlcWord::KEEP_FCS) ? 0 : HDLC_FCS_OCTETS;
}

void StartFrame(HdlcReceiver& rx)
{
    rx = {.state = State::FRAME, .fcs = CRC16_PRESET, .flagsToReport = rx.flagsToReport};
}

bool FrameHasBegun(const HdlcReceiver& rx, int bitsTaken)
{
    return rx.state == State::FRAME && (rx.length > 0 || rx.overgrown || rx.data.count > bitsTaken);
}

/// Empties a full buffer. False if the frame has to be given up.
bool MakeRoom(HdlcFramer& f)
{
    const bool wasOvergrown = std::exchange(f.rx.overgrown, true);
    if (!(f.word & HdlcWord::DELIVER_PIECES)) {
        if (!wasOvergrown)
            f.port.Tell(FramingEvent::FRAME_TOO_LONG);
        return false;
    }
    // The last octets stay, for they may turn out to be the FCS.
    const int piece = f.rx.length - StrippedOctets(f);
    f.rx.length -= piece;
    Deliver(f, piece);
    DspSlide(f.rxBuffer, piece);
    return true;
}

void TakeDataBits(HdlcFramer& f, uint32_t bits, int count)
{
    HdlcReceiver& rx = f.rx;
    rx.data.Push(bits, count);
    if (rx.data.count < 8)
        return;
    const uint8_t octet = rx.data.PopOctet();
    rx.fcs = DspCrc16Update(octet, rx.fcs);
    if (rx.length < Count(f.rxBuffer) || MakeRoom(f))
        f.rxBuffer[rx.length++] = octet;
}

void CloseFrame(HdlcFramer& f, const HdlcReceiver& frame)
{
    const bool checked = !(f.word & HdlcWord::UNCHECKED);
    const bool runt = !frame.overgrown && frame.length <= (checked ? HDLC_FCS_OCTETS : 0);
    if (runt || (frame.overgrown && !(f.word & HdlcWord::DELIVER_PIECES)))
        return Signal(f, InBand::ABORT);

    const bool good = frame.data.count == FLAG_BITS_TAKEN && (!checked || frame.fcs == CRC16_GOOD_RESIDUE);
    if (good || f.syncAccess)
        Deliver(f, frame.length - (good ? StrippedOctets(f) : 0));
    Signal(f, good ? InBand::FLAG : InBand::ABORT);
    f.port.Tell(good ? FramingEvent::GOOD_FRAME : FramingEvent::BAD_FCS);
}

void OnFlag(HdlcFramer& f)
{
    const HdlcReceiver before = f.rx;
    if (before.state == State::FLAG_HUNT)
        Signal(f, InBand::ABORT);
    else if (FrameHasBegun(before, FLAG_BITS_TAKEN))
        CloseFrame(f, before);
    else if (f.rx.flagsToReport > 0 && --f.rx.flagsToReport == 0)
        f.port.Tell(FramingEvent::FLAGS_DETECTED);
    // Last, so that this flag opens the next frame even if the sink has configured the framer anew.
    StartFrame(f.rx);
}

void OnAbort(HdlcFramer& f)
{
    if (!FrameHasBegun(f.rx, HDLC_MAX_ONES)) {
        f.rx.state = State::IDLE;
        return;
    }
    f.rx.state = State::FLAG_HUNT;
    if (f.syncAccess)
        Deliver(f, f.rx.length);
    Signal(f, InBand::MARK);
    f.port.Tell(FramingEvent::ABORT_RECEIVED);
}

void TakeFramedBit(HdlcFramer& f, uint32_t bit)
{
    const int ones = std::exchange(f.rx.ones, bit ? std::min(f.rx.ones + 1, ABORT_ONES) : 0);
    if (ones == FLAG_ONES && !bit)
        OnFlag(f);
    else if (f.rx.state != State::FRAME)
        return;
    else if (ones < HDLC_MAX_ONES)
        TakeDataBits(f, bit, 1);
    else if (ones == FLAG_ONES)
        OnAbort(f);
}

void TakeFramedOctet(HdlcFramer& f, uint8_t octet)
{
    if (f.rx.state == State::FRAME && IsPlainOctet(octet, f.rx.ones)) {
        f.rx.ones = std::countl_one(octet);
        return TakeDataBits(f, octet, 8);
    }
    for (int i = 0; i < 8; ++i)
        TakeFramedBit(f, octet >> i & 1);
}

/// Drops bits until the queue starts with the sync octets.
void HuntSync(HdlcFramer& f)
{
    using namespace SyncAccessWord;
    const int width = SYNC_OCTETS.Of(f.syncWord) > 1 ? 16 : 8;
    const uint32_t pattern = SYN1.Of(f.syncWord) | SYN2.Of(f.syncWord) << 8;
    for (; f.rx.data.count >= width; f.rx.data.Pop(1)) {
        if (((f.rx.data.bits ^ pattern) & (Bit(width) - 1)) == 0) {
            f.rx.state = State::TRANSPARENT;
            return;
        }
    }
}

void ReceiveTransparently(HdlcFramer& f, ConstBytes octets)
{
    int length = 0;
    for (const uint8_t octet : octets) {
        f.rx.data.Push(octet, 8);
        if (f.rx.state == State::SYNC_HUNT)
            HuntSync(f);
        while (f.rx.state == State::TRANSPARENT && f.rx.data.count >= 8)
            f.rxBuffer[length++] = f.rx.data.PopOctet();
        if (length >= HDLC_MAX_FRAME)
            Deliver(f, std::exchange(length, 0));
    }
    Deliver(f, length);
}

} // namespace

void HdlcRestartReceiver(HdlcFramer& f)
{
    const State unframed = SyncAccessWord::SYNC_OCTETS.Of(f.syncWord) ? State::SYNC_HUNT : State::TRANSPARENT;
    f.rx = {.state = f.transparent ? unframed : State::FLAG_HUNT, .flagsToReport = f.rx.flagsToReport};
}

int FramerHdlcReceive(HdlcFramer& f, ConstBytes octets)
{
    if (f.rx.state == State::SYNC_HUNT || f.rx.state == State::TRANSPARENT)
        ReceiveTransparently(f, octets);
    else
        for (const uint8_t octet : octets)
            TakeFramedOctet(f, octet);
    return Count(octets);
}
