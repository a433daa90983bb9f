// Sends and finds V.8's messages.
#include "signal/v8/framing.h"

namespace {

using Stage = V8Parser::Stage;

constexpr int WORD_BITS = 10;
constexpr uint16_t TEN_ONES = 0x3FF;
constexpr uint16_t STOP_BIT = 0x200;
constexpr int MIN_PREAMBLE_ONES = 6;
/// Further octets of a message are not kept.
constexpr int MAX_RECEIVED_OCTETS = 19;

constexpr uint16_t Framed(uint8_t octet)
{
    return static_cast<uint16_t>(octet << 1 | STOP_BIT);
}

void Append(V8Sequence& sequence, V8Sync sync, ConstBytes octets)
{
    sequence.words[sequence.length++] = TEN_ONES;
    sequence.words[sequence.length++] = Framed(Raw(sync));
    for (const uint8_t octet : octets)
        sequence.words[sequence.length++] = Framed(octet);
}

void Enter(V8Parser& p, Stage stage, int count = 0)
{
    p.stage = stage;
    p.count = count;
}

V8Heard EndMessage(V8Parser& p)
{
    const bool repeated = p.incoming.length > 0 && p.sync == p.messageSync && p.incoming == p.message;
    p.message = p.incoming;
    p.messageSync = p.sync;
    Enter(p, repeated && p.sync == V8Sync::MENU ? Stage::CJ : Stage::HUNT);
    if (p.sync == V8Sync::CI)
        return p.message.length > 0 ? V8Heard::CI : V8Heard::NOTHING;
    if (!repeated)
        return V8Heard::NOTHING;
    return p.sync == V8Sync::MENU ? V8Heard::MENU : V8Heard::QUICK_CONNECT;
}

/// False if the word cannot be part of a message.
bool TakeWord(V8Parser& p, uint32_t word)
{
    const auto octet = static_cast<uint8_t>(word >> 1);
    if (!(word & STOP_BIT))
        return false;
    if (p.synchronised) {
        if (p.incoming.length < MAX_RECEIVED_OCTETS)
            p.incoming.Add(octet);
        return true;
    }
    p.synchronised = true;
    p.sync = V8Sync{octet};
    p.menuStarts += p.sync == V8Sync::MENU;
    p.incoming.length = 0;
    return p.sync == V8Sync::CI || p.sync == V8Sync::MENU || p.sync == V8Sync::QUICK_CONNECT;
}

V8Heard TakeBit(V8Parser& p, uint32_t bit)
{
    p.bits = p.bits >> 1 | bit << 31;
    switch (p.stage) {
    case Stage::HUNT:
        p.synchronised = false;
        if (!bit && p.count == MIN_PREAMBLE_ONES)
            Enter(p, Stage::OCTET, 1);
        else
            p.count = bit ? std::min(p.count + 1, MIN_PREAMBLE_ONES) : 0;
        break;
    case Stage::OCTET:
        if (++p.count == WORD_BITS)
            Enter(p, TakeWord(p, p.bits >> (32 - WORD_BITS)) ? Stage::AFTER_OCTET : Stage::HUNT);
        break;
    case Stage::AFTER_OCTET:
        if (bit)
            return EndMessage(p);
        Enter(p, Stage::OCTET, 1);
        break;
    case Stage::CJ:
        // Two zero octets in a row, which no menu holds.
        if (p.bits >> (32 - 2 * WORD_BITS) != (Framed(0) << WORD_BITS | Framed(0)))
            break;
        Enter(p, Stage::DONE);
        return V8Heard::CJ;
    case Stage::DONE: break;
    }
    return V8Heard::NOTHING;
}

} // namespace

V8Sequence V8Frame(V8Sync sync, const V8Menu& menu)
{
    V8Sequence sequence{};
    Append(sequence, sync, menu.Octets());
    return sequence;
}

V8Sequence V8FrameQuickConnect(uint8_t octet)
{
    V8Sequence sequence{};
    Append(sequence, V8Sync::QUICK_CONNECT, {&octet, 1});
    Append(sequence, V8Sync::QUICK_CONNECT, {&octet, 1});
    if (octet & QuickConnect::ANSWER)
        sequence.words[sequence.length++] = TEN_ONES;
    return sequence;
}

V8Sequence V8FrameCj()
{
    return {{Framed(0)}, 1};
}

V8Sequence V8FrameOnes()
{
    return {{TEN_ONES}, 1};
}

uint8_t V8TakeOctet(V8Sender& sender)
{
    uint32_t octet = 0;
    sender.ending = false;
    for (int i = 0; i < 8; ++i) {
        octet |= (sender.current.words[sender.position / WORD_BITS] >> sender.position % WORD_BITS & 1) << i;
        if (++sender.position == sender.current.length * WORD_BITS) {
            sender.current = sender.next;
            sender.position = 0;
            sender.ending = true;
        }
    }
    return static_cast<uint8_t>(octet);
}

V8Heard V8ParseOctet(V8Parser& parser, uint8_t octet)
{
    V8Heard heard = V8Heard::NOTHING;
    for (int i = 0; i < 8; ++i)
        heard = std::max(heard, TakeBit(parser, octet >> i & 1));
    return heard;
}
