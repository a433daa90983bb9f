// V.8bis messages, and the record in which the engine and its users keep their fields.
#pragma once

#include "base/types.h"

#include <array>

/// The low half of a message's first octet. The high half is the revision.
enum class V8bisType : uint8_t {
    MS = 1,
    CL = 2,
    CLR = 3,
    ACK1 = 4,
    ACK2 = 5,
    NAK1 = 8,
    NAK2 = 9,
    NAK3 = 10,
    NAK4 = 11,
    QUICK_CONNECT = 13,
};

constexpr int V8BIS_MAX_FRAME = 96;

/// A message without its FCS.
struct V8bisFrame {
    std::array<uint8_t, V8BIS_MAX_FRAME> octets;
    int length;

    ConstBytes Octets() const { return ConstBytes{octets}.first(length); }
    V8bisType Type() const { return V8bisType(octets[0] & 0xF); }
    int Revision() const { return octets[0] >> 4; }
    void Append(int octet) { octets[length++] = static_cast<uint8_t>(octet); }
};

/// Capabilities or a mode selection: the octets of the parameter tree without their delimiting bits, and then the
/// non-standard field, which starts with its length.
using V8bisRecord = std::array<uint8_t, 85>;

namespace V8bisOctet {
constexpr int START_UP = 0;
constexpr int APPLICATIONS = 4; ///< each bit brings a group of the octets that follow
constexpr int PROTOCOLS = 5;
constexpr int FAST_MODULATIONS = 6;
constexpr int SLOW_MODULATIONS = 7;
constexpr int NON_STANDARD = 17;
/// Only in the local capabilities: the V.92 octet, the one to use between two digital modems, and whether to answer
/// a modem of one's own kind.
constexpr int QUICK_CONNECT = 82;
constexpr int QUICK_CONNECT_AS_ANALOGUE = 83;
constexpr int ANSWERS_OWN_KIND = 84;
} // namespace V8bisOctet

// In V8bisOctet::START_UP.
constexpr uint8_t V8BIS_START_WITH_V8 = 0x01;
constexpr uint8_t V8BIS_MORE_FOLLOWS = 0x04;
constexpr uint8_t V8BIS_WANTS_ACK = 0x08;
// In V8bisOctet::APPLICATIONS.
constexpr uint8_t V8BIS_DATA = 0x01;

/// A message that is its type alone.
V8bisFrame V8bisBareMessage(V8bisType type);

struct V8bisMessage {
    V8bisFrame first;
    V8bisFrame second; ///< the non-standard field, if the first frame has no room for it; otherwise empty
};

V8bisMessage V8bisPackFields(V8bisType type, const V8bisRecord& record);

/// Adds a frame's fields to the record, which is first cleared unless it says that more follows. Any octets will do.
void V8bisParseMessage(ConstBytes frame, V8bisRecord& record);

enum class V8bisVerdict { ACCEPTED, UNSUPPORTED, UNAVAILABLE };

/// Judges the far end's mode selection.
using V8bisCompareHook = V8bisVerdict (*)(const V8bisRecord& local, const V8bisRecord& selected);
/// Selects a mode. Where the far end has not sent its capabilities, the local ones stand in.
using V8bisIntersectHook = V8bisRecord (*)(const V8bisRecord& local, const V8bisRecord& remote);

V8bisVerdict V8bisCompareCapabilities(const V8bisRecord& local, const V8bisRecord& selected);
V8bisRecord V8bisIntersectCapabilities(const V8bisRecord& local, const V8bisRecord& remote);
