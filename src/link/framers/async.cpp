// The start-stop framer.
#include "link/framers/async.h"

#include "base/parity_bit.h"

#include <bit>
#include <cstring>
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

/// Whether any of the four octets of a word is zero.
constexpr bool HasZeroOctet(uint32_t word)
{
    return (word - 0x01010101) & ~word & 0x80808080;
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
/// `FixedDataBits` and `FixedStopBits`, when not 0, are the numbers of data and stop bits, and `WithParity` whether a
/// parity bit may follow the data: the decoder of eight data bits, one stop bit and no parity, which nearly every call
/// uses, has its shape as constants and so the whole of its state in registers.
template <int FixedDataBits, int FixedStopBits, bool WithParity>
struct Decoder {
    int dataBits;
    Parity parity;
    int stopBits;
    BitQueue rx;
    uint32_t lastOctets;
    int charactersSinceRepair;
    bool receivingBreak;

    explicit Decoder(const AsyncFramer& f)
        : dataBits(f.dataBits), parity(f.parity), stopBits(f.stopBits), rx(f.rx), lastOctets(f.lastOctets),
          charactersSinceRepair(f.charactersSinceRepair), receivingBreak(f.receivingBreak)
    {}

    /// Whether it decodes the framer's shape.
    static bool Fits(const AsyncFramer& f)
    {
        return (FixedDataBits == 0 || f.dataBits == FixedDataBits) &&
               (FixedStopBits == 0 || f.stopBits == FixedStopBits) && (WithParity || f.parity == Parity::NONE);
    }

    static constexpr bool CONSTANT_SHAPE = FixedDataBits && FixedStopBits && !WithParity;

    /// What a word of octets does to a queue of a given length, in a shape known beforehand: the bits that frame the
    /// characters it completes, what they are when all are sound, and how many there are.
    struct WordStep {
        uint64_t frame;
        uint64_t sound;
        int characters;
    };
    static constexpr int WORD_CHARACTERS = 32 / (1 + FixedDataBits + FixedStopBits) + 1; ///< at most, in a word
    static constexpr auto WORD_STEPS = [] {
        constexpr int stopBits = FixedStopBits, characterBits = 1 + FixedDataBits + FixedStopBits;
        constexpr int ready = characterBits + stopBits;
        constexpr uint64_t lastStop = uint64_t{1} << (characterBits + stopBits - 1);
        std::array<WordStep, ready + 1> steps{};
        for (int queued = 0; queued <= ready; ++queued) {
            WordStep& step = steps[queued];
            for (int left = queued + 32; left > ready; left -= characterBits, ++step.characters) {
                const int at = step.characters * characterBits;
                step.frame |= (Ones(stopBits + 1) | lastStop) << at;
                step.sound |= (Ones(stopBits) | lastStop) << at;
            }
        }
        return steps;
    }();

    int DataBits() const { return FixedDataBits ? FixedDataBits : dataBits; }
    int StopBits() const { return FixedStopBits ? FixedStopBits : stopBits; }
    int CharacterBits() const { return 1 + DataBits() + (WithParity && parity != Parity::NONE) + StopBits(); }
    int ReadyBits() const { return CharacterBits() + StopBits(); } ///< a character with the stop bits before it
    uint32_t StopAndStart() const { return Ones(StopBits() + 1); } ///< those stop bits and the start bit
    uint32_t StopsBefore() const { return Ones(StopBits()); }
    uint32_t LastStopBit() const { return Bit(StopBits() - 1); }

    /// How many bits of a queue that starts with no character, and holds a one, come before the first place where one
    /// could: a run of ones longer than the stop bits, or one shorter and the zeros after it, up to the next one (a
    /// queue of zeros alone is a break to be timed).
    int Unframed() const
    {
        const int ones = std::countr_one(rx.bits);
        if (ones >= StopBits())
            return ones - StopBits();
        const uint64_t after = rx.bits >> ones;
        return after ? ones + std::countr_zero(after) : ones;
    }

    /// Skips bits where no character starts, as many as the queue holds beyond a character's worth.
    void Hunt()
    {
        const int skipped = std::min(Unframed(), rx.count - ReadyBits());
        rx.bits >>= skipped;
        rx.count -= skipped;
    }

    /// Decodes octets from `done` on while all they bring are sound characters, short of a full batch, and none may
    /// end a run of flags: what the general loop does with them then comes to pushing the octets and taking the
    /// characters, done here in registers. Stops before the first octet that needs more, and returns where.
    size_t DecodeSound(ConstBytes octets, size_t done, Reception& reception, int& count)
    {
        if (receivingBreak)
            return done;
        uint64_t bits = rx.bits;
        int queued = rx.count;
        uint32_t last = lastOctets;
        int taken = count;
        bool parityError = false;
        const int ready = ReadyBits(), characterBits = CharacterBits();
        const auto take = [&](uint64_t from, bool& error) {
            const auto body = static_cast<uint32_t>(from >> (StopBits() + 1));
            const uint32_t data = body & Ones(DataBits());
            if constexpr (WithParity)
                error |= parity != Parity::NONE && (body >> DataBits() & 1) != ParityBit(parity, data);
            return static_cast<uint8_t>(data);
        };
        const auto sound = [&](uint64_t from) {
            return (from & StopAndStart()) == StopsBefore() && (from >> characterBits & LastStopBit());
        };
        // Four octets at a time while none of them can end a run of flags and all they bring are sound characters,
        // short of a full batch: the characters are where the octets one by one would find them. Each word that
        // cannot be done so is done an octet at a time.
        const int wordCharacters = 32 / characterBits + 1;
        for (size_t octetsTo = done;; octetsTo = std::min(done + 4, octets.size())) {
            for (; done < octetsTo && taken < RX_BATCH - 1; ++done) {
                const uint8_t octet = octets[done];
                const uint32_t nextLast = last << 8 | octet;
                if (nextLast == std::rotl(nextLast, 8))
                    break;
                uint64_t nextBits = bits | uint64_t{octet} << queued;
                int nextQueued = queued + 8;
                if (nextQueued > ready) {
                    // A queue that held more than a character's worth before the octet holds only zeros, so a
                    // character found here leaves less than one, and only one shorter than an octet can leave another.
                    if (!sound(nextBits) || (characterBits < 8 && nextQueued - characterBits > ready))
                        break;
                    reception.characters[taken++] = take(nextBits, parityError);
                    nextBits >>= characterBits;
                    nextQueued -= characterBits;
                }
                bits = nextBits;
                queued = nextQueued;
                last = nextLast;
            }
            if (done != octetsTo || done == octets.size())
                break;
            for (; done + 4 <= octets.size() && taken + wordCharacters < RX_BATCH; done += 4) {
                uint32_t word;
                std::memcpy(&word, octets.data() + done, sizeof word);
                if (HasZeroOctet(word ^ (word << 8 | (last & 0xFF))))
                    break;
                uint64_t nextBits = bits | uint64_t{word} << queued;
                int nextQueued = queued + 32;
                int nextTaken = taken;
                bool nextParityError = parityError;
                if constexpr (CONSTANT_SHAPE) {
                    // All the characters at once, and as many stored as a word can bring.
                    if (queued > ready)
                        break;
                    const WordStep& step = WORD_STEPS[queued];
                    if ((nextBits & step.frame) != step.sound)
                        break;
#pragma GCC unroll 8
                    for (int i = 0; i < WORD_CHARACTERS; ++i)
                        reception.characters[taken + i] = take(nextBits >> i * characterBits, nextParityError);
                    nextTaken += step.characters;
                    nextBits >>= step.characters * characterBits;
                    nextQueued -= step.characters * characterBits;
                } else {
                    for (; nextQueued > ready && sound(nextBits);
                         nextQueued -= characterBits, nextBits >>= characterBits)
                        reception.characters[nextTaken++] = take(nextBits, nextParityError);
                    if (nextQueued > ready)
                        break;
                }
                bits = nextBits;
                queued = nextQueued;
                taken = nextTaken;
                parityError = nextParityError;
                last = (word & 0xFF) << 24 | (word >> 8 & 0xFF) << 16 | (word >> 16 & 0xFF) << 8 | word >> 24;
            }
        }
        rx = {bits, queued};
        lastOctets = last;
        charactersSinceRepair = std::min(charactersSinceRepair + taken - count, MIN_REPAIR_SPACING);
        count = taken;
        reception.parityError |= parityError;
        return done;
    }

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
        const uint32_t body = rx.Pop(CharacterBits()) >> (StopBits() + 1);
        const uint32_t data = body & Ones(DataBits());
        if constexpr (WithParity)
            reception.parityError |= parity != Parity::NONE && body >> DataBits() != ParityBit(parity, data);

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

    bool IsPlain() const { return dataBits == 8 && parity == Parity::NONE && characterBits == 10; }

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
            done = d.DecodeSound(octets, done, reception, count);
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
        while (d.rx.count > d.ReadyBits()) {
            if (d.rx.bits == 0) [[unlikely]] {
                d.receivingBreak = d.rx.count >= MIN_BREAK_BITS;
                f.rxBreakTime = 0;
                break;
            }
            if ((d.rx.bits & d.StopAndStart()) == d.StopsBefore())
                reception.characters[count++] = d.TakeCharacter(reception);
            else
                d.Hunt();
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

/// Stores the first four octets of a queue that holds them.
Bytes DrainWord(BitQueue& queue, Bytes buffer)
{
    static_assert(std::endian::native == std::endian::little, "the queue's first octet is its lowest");
    const auto word = static_cast<uint32_t>(queue.bits);
    std::memcpy(buffer.data(), &word, sizeof word);
    queue.bits >>= 32;
    queue.count -= 32;
    return buffer.subspan(sizeof word);
}

/// Queues a field of characters. Octets go out four at a time while the buffer has room for them; the characters that
/// follow start in it, so the queue never holds more than the last of them and three octets before it.
Bytes Send(BitQueue& tx, uint32_t field, int width, Bytes rest)
{
    tx.Push(field, width);
    return tx.count >= 32 && rest.size() >= 4 ? DrainWord(tx, rest) : rest;
}

/// Queues the characters in the framer's shape.
Bytes Frame(BitQueue& tx, ConstBytes characters, const Shape& shape, Bytes rest)
{
    for (const uint8_t character : characters)
        rest = Send(tx, shape.Encode(character), shape.characterBits, rest);
    return rest;
}

/// The same for eight data bits, no parity and one stop bit, two characters at a time: a pair adds 20 bits to a queue
/// of fewer than 32, or of at most 33 when the buffer has no room for a word.
Bytes FramePlain(BitQueue& tx, ConstBytes characters, Bytes rest)
{
    constexpr int BITS = 1 + 8 + 1;
    constexpr auto plain = [](uint8_t character) { return uint32_t{character} << 1 | Bit(BITS - 1); };
    size_t i = 0;
    for (; i + 2 <= characters.size(); i += 2)
        rest = Send(tx, plain(characters[i]) | plain(characters[i + 1]) << BITS, 2 * BITS, rest);
    return i < characters.size() ? Send(tx, plain(characters[i]), BITS, rest) : rest;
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
        if (Decoder<8, 1, false>::Fits(f))
            rest = Decode<Decoder<8, 1, false>>(f, rest, reception);
        else if (Decoder<0, 1, false>::Fits(f))
            rest = Decode<Decoder<0, 1, false>>(f, rest, reception);
        else
            rest = Decode<Decoder<0, 0, true>>(f, rest, reception);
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
        rest = shape.IsPlain() ? FramePlain(tx, ConstBytes{characters}.first(given), rest)
                               : Frame(tx, ConstBytes{characters}.first(given), shape, rest);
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
