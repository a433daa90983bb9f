// The start-stop framer.
#include "link/framers/async.h"

#include "base/parity_bit.h"

#include <bit>
#include <utility>

namespace {

constexpr BitQueue LEADING_MARKS{0xFFF, 12};
constexpr int TIME_PER_MS = 256;
constexpr int32_t MIN_BREAK_MS = 10;
constexpr int32_t MAX_BREAK_MS = INT32_MAX / 2 / TIME_PER_MS;
constexpr int MIN_BREAK_BITS = 20;
/// A sender deletes stop bits only now and then; more often, it is a framing error.
constexpr int MIN_REPAIR_SPACING = 2;
constexpr int RX_BATCH = 48;
constexpr int TX_BATCH = 40;

/// What one call of the receiver has found.
struct Reception {
    std::array<uint8_t, RX_BATCH> characters;
    int count = 0;
    bool parityError = false;
    bool framingError = false;
    bool flags = false;
};

constexpr uint32_t Ones(int count)
{
    return Bit(count) - 1;
}

/// Continuous flags make all octets equal, whatever their alignment.
bool AreFlags(uint32_t lastOctets)
{
    const auto octet = static_cast<uint8_t>(lastOctets);
    if (lastOctets != std::rotl(lastOctets, 8))
        return false;
    for (int offset = 0; offset < 8; ++offset)
        if (std::rotl(octet, offset) == FLAG_OCTET)
            return true;
    return false;
}

void Deliver(const AsyncFramer& f, Reception& reception)
{
    if (const int count = std::exchange(reception.count, 0))
        f.port.rxSink(ConstBytes{reception.characters}.first(count));
}

/// The receiver's state, with the masks of the character's shape, in locals while a run of octets is decoded: each
/// character stored could otherwise alias the framer and have its fields read again, and the masks be made again.
/// Whatever the framer calls out to may configure it anew, so the state goes back to the framer before each such call
/// and is taken again after it.
///
/// `FixedStopBits`, when not 0, is the number of stop bits, and `WithParity` whether a parity bit may follow the data:
/// the decoder of one stop bit and no parity, which nearly every call uses, has its masks as constants and so the whole
/// of its state in registers.
template <int FixedStopBits, bool WithParity>
struct Decoder {
    int dataBits;
    Parity parity;
    int stopBits;
    int characterBits;
    int readyBits; ///< a character with the stop bits before it
    uint32_t dataMask;
    BitQueue rx;
    uint32_t lastOctets;
    int charactersSinceRepair;
    bool receivingBreak;

    explicit Decoder(const AsyncFramer& f)
        : dataBits(f.dataBits), parity(f.parity), stopBits(f.stopBits), characterBits(f.characterBits),
          readyBits(f.characterBits + f.stopBits), dataMask(Ones(f.dataBits)), rx(f.rx), lastOctets(f.lastOctets),
          charactersSinceRepair(f.charactersSinceRepair), receivingBreak(f.receivingBreak)
    {}

    /// Whether it decodes the framer's shape.
    static bool Fits(const AsyncFramer& f)
    {
        return (FixedStopBits == 0 || f.stopBits == FixedStopBits) && (WithParity || f.parity == Parity::NONE);
    }

    int StopBits() const { return FixedStopBits ? FixedStopBits : stopBits; }
    uint32_t StopAndStart() const { return Ones(StopBits() + 1); } ///< those stop bits and the start bit
    uint32_t StopsBefore() const { return Ones(StopBits()); }
    uint32_t LastStopBit() const { return Bit(StopBits() - 1); }

    void StoreIn(AsyncFramer& f) const
    {
        f.rx = rx;
        f.lastOctets = lastOctets;
        f.charactersSinceRepair = charactersSinceRepair;
        f.receivingBreak = receivingBreak;
    }

    /// The queue starts with the stop bits before the character, and is left starting with the character's own.
    uint8_t TakeCharacter(Reception& reception)
    {
        const uint32_t body = rx.Pop(characterBits) >> (StopBits() + 1);
        const uint32_t data = body & dataMask;
        if constexpr (WithParity)
            reception.parityError |= parity != Parity::NONE && body >> dataBits != ParityBit(parity, data);

        const uint32_t lastStopBit = LastStopBit();
        if (rx.bits & lastStopBit) {
            charactersSinceRepair = std::min(charactersSinceRepair + 1, MIN_REPAIR_SPACING);
        } else if (charactersSinceRepair >= MIN_REPAIR_SPACING) {
            const uint64_t earlier = rx.bits & (lastStopBit - 1);
            rx = {(rx.bits - earlier) << 1 | lastStopBit | earlier, rx.count + 1};
            charactersSinceRepair = 0;
        } else {
            reception.framingError = true;
        }
        return static_cast<uint8_t>(data);
    }
};

void EndBreak(AsyncFramer& f, uint8_t octet)
{
    f.receivingBreak = false;
    f.rx = {octet, 8};
    Report(f.port.statusSink, Status::BREAK, BreakType::EXPEDITED, std::max(f.rxBreakTime / TIME_PER_MS, MIN_BREAK_MS));
}

/// The shape of the characters apart from the framer, where each octet stored could alias it and have it read again,
/// with its masks made once.
struct Shape {
    int dataBits;
    Parity parity;
    int characterBits;
    uint32_t dataMask;
    uint32_t stops; ///< the stop bits in their place after the start bit, the data and the parity bit

    explicit Shape(const AsyncFramer& f)
        : dataBits(f.dataBits), parity(f.parity), characterBits(f.characterBits), dataMask(Ones(f.dataBits)),
          stops(Ones(f.stopBits) << (f.characterBits - f.stopBits))
    {}

    uint32_t Encode(uint8_t character) const
    {
        const uint32_t data = character & dataMask;
        const uint32_t framed = data << 1 | stops;
        return parity == Parity::NONE ? framed : framed | uint32_t{ParityBit(parity, data)} << (dataBits + 1);
    }
};

/// Decodes octets into `reception` until they end, or until a call out leaves the framer in a shape that `Decoding`
/// does not decode. Returns the octets left.
template <typename Decoding>
ConstBytes Decode(AsyncFramer& f, ConstBytes octets, Reception& reception)
{
    Decoding d(f);
    int count = reception.count; // of the characters in reception, which a call out sees
    bool flags = false;
    bool fits = true;
    const auto callOut = [&](auto call) {
        d.StoreIn(f);
        reception.count = count;
        call();
        count = reception.count;
        d = Decoding(f);
        fits = Decoding::Fits(f);
    };
    size_t done = 0;
    // The queue is first emptied of its characters: one left by the last call or by the other decoding holds none, or
    // only the zeros of a break that has not yet lasted.
    for (bool queued = !d.receivingBreak; fits; queued = false) {
        if (!queued) {
            if (done == octets.size())
                break;
            const uint8_t octet = octets[done++];
            d.lastOctets = d.lastOctets << 8 | octet;
            flags |= AreFlags(d.lastOctets);
            if (d.receivingBreak) [[unlikely]] {
                if (octet != 0)
                    callOut([&] { EndBreak(f, octet); });
                continue;
            }
            d.rx.Push(octet, 8);
        }
        while (d.rx.count > d.readyBits) {
            if (d.rx.bits == 0) [[unlikely]] {
                d.receivingBreak = d.rx.count >= MIN_BREAK_BITS;
                f.rxBreakTime = 0;
                break;
            }
            if ((d.rx.bits & d.StopAndStart()) == d.StopsBefore())
                reception.characters[count++] = d.TakeCharacter(reception);
            else
                d.rx.Pop(1);
            if (count == RX_BATCH) [[unlikely]] {
                callOut([&] { Deliver(f, reception); });
                if (!fits)
                    break;
            }
        }
    }
    d.StoreIn(f);
    reception.count = count;
    reception.flags |= flags;
    return octets.subspan(done);
}

/// Moves whole octets to the front of the buffer and answers the rest of it.
Bytes Drain(BitQueue& queue, Bytes buffer)
{
    for (; queue.count >= 8 && !buffer.empty(); buffer = buffer.subspan(1))
        buffer[0] = queue.PopOctet();
    return buffer;
}

} // namespace

void FramerConfigureAsync(AsyncFramer& f, uint32_t word, const FramerPort& port)
{
    f = {.port = port, .tx = LEADING_MARKS};
    f.dataBits = MIN_DATA_BITS + static_cast<int>(FORMAT_DATA_BITS.Of(word));
    f.parity = Parity{word & FORMAT_PARITY.Mask()};
    f.stopBits = 1 + static_cast<int>(FORMAT_STOP_BITS.Of(word));
    f.characterBits = 1 + f.dataBits + (f.parity != Parity::NONE) + f.stopBits;
}

int FramerAsyncReceive(AsyncFramer& f, ConstBytes octets)
{
    Reception reception;
    // A sink that configures the framer anew may change its shape, and the octets after are decoded for the new one.
    for (ConstBytes rest = octets; !rest.empty();) {
        rest = Decoder<1, false>::Fits(f) ? Decode<Decoder<1, false>>(f, rest, reception)
                                          : Decode<Decoder<0, true>>(f, rest, reception);
    }

    if (reception.parityError && !f.receivingBreak)
        f.port.Tell(FramingEvent::PARITY_ERROR);
    if (reception.framingError && !f.receivingBreak)
        f.port.Tell(FramingEvent::STOP_BIT_ERROR);
    if (reception.flags)
        f.port.Tell(FramingEvent::FLAGS_DETECTED);
    Deliver(f, reception);
    return Count(octets);
}

int FramerAsyncTransmit(AsyncFramer& f, Bytes buffer)
{
    if (f.sendingBreak)
        return CoreZeroFillHook(buffer);

    // Only characters that start in this buffer are asked for, so none waits here. The queue is a local while
    // octets are stored, and goes back to the framer while the source, which may configure it anew, runs.
    BitQueue tx = f.tx;
    Bytes rest = Drain(tx, buffer);
    for (bool more = true; more && !rest.empty();) {
        std::array<uint8_t, TX_BATCH> characters;
        const int wanted = std::min((8 * Count(rest) - tx.count - 1) / f.characterBits + 1, TX_BATCH);
        f.tx = tx;
        const int given = f.port.txSource(Bytes{characters}.first(wanted));
        tx = f.tx;
        const Shape shape(f);
        for (const uint8_t character : ConstBytes{characters}.first(given)) {
            rest = Drain(tx, rest);
            tx.Push(shape.Encode(character), shape.characterBits);
        }
        rest = Drain(tx, rest);
        more = given == wanted;
    }
    for (; !rest.empty(); rest = Drain(tx, rest))
        tx.Push(Ones(8 - tx.count), 8 - tx.count);
    f.tx = tx;
    return Count(buffer);
}

void FramerAsyncBreakTimer(AsyncFramer& f, Elapsed elapsed)
{
    const auto time = static_cast<int32_t>(elapsed / (ELAPSED_PER_MS / TIME_PER_MS));
    if (f.receivingBreak)
        f.rxBreakTime = std::min(f.rxBreakTime + time, MAX_BREAK_MS * TIME_PER_MS);
    if (f.sendingBreak && (f.txBreakLeft -= time) <= 0) {
        f.sendingBreak = false;
        f.tx = LEADING_MARKS;
    }
}

bool FramerAsyncHandleMessage(AsyncFramer& f, const CoreMessage& message)
{
    if (message.type != Message::SEND_BREAK)
        return false;
    const int32_t ms = message.Get(2);
    f.sendingBreak = true;
    f.txBreakLeft = ms < 1 ? 0 : std::clamp(ms, MIN_BREAK_MS, MAX_BREAK_MS) * TIME_PER_MS;
    return true;
}
