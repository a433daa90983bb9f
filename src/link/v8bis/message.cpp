// Packing and parsing the parameter tree (V.8bis 8.2), and choosing a mode from it.
#include "link/v8bis/message.h"

#include <algorithm>

namespace {

using namespace V8bisOctet;

constexpr int REVISION = 2;
constexpr int MAX_UNSPLIT_OCTETS = 64;
constexpr int MAX_NON_STANDARD = QUICK_CONNECT - NON_STANDARD;
constexpr int COMPARED_OCTETS = 16;

/// The delimiting bits: of the tree's first level, and of its second.
constexpr uint8_t ENDS_BLOCK = 0x80;
constexpr uint8_t ENDS_GROUP = 0x40;
constexpr uint8_t ENDS_BOTH = ENDS_BLOCK | ENDS_GROUP;
constexpr uint8_t GROUP_BITS = 0x3F;

/// In START_UP.
constexpr uint8_t HAS_NON_STANDARD = 0x40;
constexpr uint8_t START_UP_BITS = 0x3B;
/// In the octet after it: the network type follows.
constexpr int NETWORK_FLAGS = 1;
constexpr int NETWORK_TYPE = 2;
constexpr uint8_t HAS_NETWORK_TYPE = 0x01;
constexpr int STANDARD_FLAGS = 3;

constexpr uint8_t V34 = 0x10;
constexpr uint8_t V32BIS = 0x20;
constexpr uint8_t SLOW_MODULATION_BITS = 0x0F;

struct Group {
    uint8_t application;
    int first;
    int count;
    uint8_t innerBits; ///< of the octets before the last
};

/// The third group has a level of its own, which is there only if its second octet starts with a one.
constexpr Group GROUPS[] = {
    {V8BIS_DATA, PROTOCOLS, 3, ENDS_BLOCK},
    {0x02, 8, 3, ENDS_BLOCK},
    {0x04, 11, 3, ENDS_GROUP},
    {0x08, 14, 1},
    {0x20, 15, 1},
    {0x40, 16, 1},
};

void AppendGroup(V8bisFrame& frame, const Group& group, const V8bisRecord& record)
{
    const int count = group.innerBits == ENDS_GROUP && !(record[group.first + 1] & 1) ? 1 : group.count;
    for (int i = 0; i < count; ++i)
        frame.Append((record[group.first + i] & GROUP_BITS) | (i + 1 < count ? group.innerBits : ENDS_BOTH));
}

ConstBytes NonStandardField(const V8bisRecord& record)
{
    const int length = record[NON_STANDARD];
    return ConstBytes{record}.subspan(NON_STANDARD, length ? std::min(1 + length, MAX_NON_STANDARD) : 0);
}

/// Takes octets up to one with all of `endBits`, and adds as many of them to the fields as there are fields.
void ReadBlock(ConstBytes& rest, uint8_t endBits, uint8_t valueBits, Bytes fields)
{
    for (size_t i = 0; !rest.empty(); ++i) {
        const uint8_t octet = rest.front();
        rest = rest.subspan(1);
        if (i < fields.size())
            fields[i] |= octet & valueBits;
        if ((octet & endBits) == endBits)
            return;
    }
}

/// The octets of one frame; 0 for a block that it lacks.
V8bisRecord ParseFrame(ConstBytes rest)
{
    V8bisRecord record{};
    const auto fields = [&record](int first, int count = 1) { return Bytes{record}.subspan(first, count); };
    for (const int octet : {START_UP, NETWORK_FLAGS, STANDARD_FLAGS, APPLICATIONS}) {
        ReadBlock(rest, ENDS_BLOCK, ENDS_BLOCK - 1, fields(octet));
        if (octet == NETWORK_FLAGS && (record[octet] & HAS_NETWORK_TYPE))
            ReadBlock(rest, ENDS_BOTH, GROUP_BITS, fields(NETWORK_TYPE));
    }
    for (const Group& group : GROUPS) {
        if (record[APPLICATIONS] & group.application)
            ReadBlock(rest, ENDS_BOTH & ~(group.innerBits & ENDS_BLOCK), GROUP_BITS, fields(group.first, group.count));
    }
    std::copy_n(rest.begin(), std::min(Count(rest), MAX_NON_STANDARD), &record[NON_STANDARD]);
    return record;
}

constexpr uint8_t LowestBit(int bits)
{
    return static_cast<uint8_t>(bits & -bits);
}

} // namespace

V8bisFrame V8bisBareMessage(V8bisType type)
{
    return {{static_cast<uint8_t>(REVISION << 4 | Raw(type))}, 1};
}

V8bisMessage V8bisPackFields(V8bisType type, const V8bisRecord& record)
{
    V8bisMessage message{V8bisBareMessage(type)};
    V8bisFrame& frame = message.first;
    frame.Append((record[START_UP] & START_UP_BITS) | ENDS_BLOCK);
    frame.Append(record[NETWORK_FLAGS] | ENDS_BLOCK);
    if (record[NETWORK_FLAGS] & HAS_NETWORK_TYPE)
        frame.Append(record[NETWORK_TYPE] | ENDS_BOTH);
    frame.Append(record[STANDARD_FLAGS] | ENDS_BLOCK);
    frame.Append(record[APPLICATIONS] | ENDS_BLOCK);
    for (const Group& group : GROUPS) {
        if (record[APPLICATIONS] & group.application)
            AppendGroup(frame, group, record);
    }

    const ConstBytes tail = NonStandardField(record);
    const bool split = frame.length + Count(tail) > MAX_UNSPLIT_OCTETS;
    if (split) {
        frame.octets[1] |= V8BIS_MORE_FOLLOWS;
        message.second = {{frame.octets[0], ENDS_BLOCK, ENDS_BLOCK, ENDS_BLOCK, ENDS_BLOCK}, 5};
    }
    V8bisFrame& last = split ? message.second : frame;
    for (const uint8_t octet : tail) {
        last.octets[1] |= HAS_NON_STANDARD;
        last.Append(octet);
    }
    return message;
}

void V8bisParseMessage(ConstBytes frame, V8bisRecord& record)
{
    if (!(record[START_UP] & V8BIS_MORE_FOLLOWS))
        record = {};
    record[START_UP] &= ~V8BIS_MORE_FOLLOWS;
    std::ranges::transform(record, ParseFrame(frame.subspan(!frame.empty())), record.begin(),
                           [](uint8_t earlier, uint8_t later) { return static_cast<uint8_t>(earlier | later); });
}

V8bisVerdict V8bisCompareCapabilities(const V8bisRecord& local, const V8bisRecord& selected)
{
    constexpr uint8_t NO_MODES = V8BIS_WANTS_ACK | V8BIS_MORE_FOLLOWS | HAS_NON_STANDARD;
    for (int octet = 0; octet < COMPARED_OCTETS; ++octet) {
        if (selected[octet] & ~local[octet] & ~(octet == START_UP ? NO_MODES : 0))
            return V8bisVerdict::UNSUPPORTED;
    }
    return V8bisVerdict::ACCEPTED;
}

V8bisRecord V8bisIntersectCapabilities(const V8bisRecord& local, const V8bisRecord& remote)
{
    const auto common = [&](int octet) { return local[octet] & remote[octet]; };
    V8bisRecord selected{};
    if (common(APPLICATIONS) & V8BIS_DATA) {
        selected[FAST_MODULATIONS] = LowestBit(common(FAST_MODULATIONS) & (V34 | V32BIS));
        if (!selected[FAST_MODULATIONS])
            selected[SLOW_MODULATIONS] = LowestBit(common(SLOW_MODULATIONS) & SLOW_MODULATION_BITS);
    }
    const bool found = selected[FAST_MODULATIONS] || selected[SLOW_MODULATIONS];
    selected[APPLICATIONS] = found ? V8BIS_DATA : 0;
    selected[START_UP] = !found || selected[FAST_MODULATIONS] == V34 ? V8BIS_START_WITH_V8 : 0;
    return selected;
}
