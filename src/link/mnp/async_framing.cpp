#include "link/mnp/async_framing.h"

#include "base/control_characters.h"

#include <algorithm>

namespace {

/// x^16 + x^15 + x^2 + 1, least significant bit first.
uint16_t UpdateCrc(uint16_t crc, uint8_t octet)
{
    constexpr uint16_t POLYNOMIAL = 0xA001;
    crc ^= octet;
    for (int bit = 0; bit < 8; ++bit)
        crc = (crc >> 1) ^ (crc & 1 ? POLYNOMIAL : 0);
    return crc;
}

using Expect = MnpAsyncReceiver::Expect;

Expect Store(MnpAsyncReceiver& r, uint8_t octet)
{
    if (r.length == Count(r.frame))
        return Expect::SYN_CHARACTER;
    r.frame[r.length++] = octet;
    r.crc = UpdateCrc(r.crc, octet);
    return Expect::DATA;
}

Expect Open(MnpAsyncReceiver& r)
{
    r.length = r.crc = 0;
    return Expect::DATA;
}

Expect Next(MnpAsyncReceiver& r, uint8_t character)
{
    const Expect hunting = character == SYN ? Expect::OPENING_DLE : Expect::SYN_CHARACTER;
    switch (r.expect) {
    case Expect::SYN_CHARACTER: return hunting;
    case Expect::OPENING_DLE: return character == DLE ? Expect::STX_CHARACTER : hunting;
    case Expect::STX_CHARACTER: return character == STX ? Open(r) : hunting;
    case Expect::DATA: return character == DLE ? Expect::ESCAPED : Store(r, character);
    case Expect::ESCAPED:
        if (character == DLE)
            return Store(r, DLE);
        // DLE STX here opens the next frame: the end of this one was lost.
        if (character != ETX)
            return character == STX ? Open(r) : hunting;
        r.crc = UpdateCrc(r.crc, character);
        return Expect::CHECK_LOW;
    case Expect::CHECK_LOW: r.crc = UpdateCrc(r.crc, character); return Expect::CHECK_HIGH;
    case Expect::CHECK_HIGH: r.crc = UpdateCrc(r.crc, character); break;
    }
    return Expect::SYN_CHARACTER;
}

} // namespace

void MnpLoadFrame(MnpAsyncTransmitter& t, ConstBytes frame)
{
    t.next = t.end = 0;
    const auto put = [&t](auto... characters) { ((t.characters[t.end++] = static_cast<uint8_t>(characters)), ...); };
    put(SYN, DLE, STX);
    uint16_t crc = 0;
    for (const uint8_t octet : frame) {
        put(octet);
        if (octet == DLE)
            put(DLE);
        crc = UpdateCrc(crc, octet);
    }
    crc = UpdateCrc(crc, ETX);
    put(DLE, ETX, crc, crc >> 8);
}

int MnpTakeCharacters(MnpAsyncTransmitter& t, Bytes buffer)
{
    const int count = std::min(Count(buffer), t.end - t.next);
    std::copy_n(t.characters.begin() + t.next, count, buffer.begin());
    t.next += count;
    return count;
}

MnpReception MnpReceiveCharacter(MnpAsyncReceiver& r, uint8_t character)
{
    const bool last = r.expect == Expect::CHECK_HIGH;
    r.expect = Next(r, character);
    if (!last)
        return MnpReception::PENDING;
    return r.crc == 0 ? MnpReception::GOOD_FRAME : MnpReception::BAD_FRAME;
}
