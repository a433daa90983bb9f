// Caller-ID messages (ETSI EN 300 659, and NTT's format) and the items in them. Whatever lengths a message states,
// nothing outside the given bytes is read.
#pragma once

#include "base/status.h"

#include <algorithm>

constexpr int CID_BUFFER_BYTES = 80;
/// A message that reaches this length is too long.
constexpr int CID_MAX_LENGTH = CID_BUFFER_BYTES - 1;

struct CidMessage {
    std::array<uint8_t, CID_BUFFER_BYTES> bytes;
    int length;

    ConstBytes Held() const { return ConstBytes{bytes}.first(length); }
};

// A message is a type, a length, that many bytes and a checksum.
constexpr int CID_HEADER_BYTES = 2;
constexpr int CID_OVERHEAD_BYTES = CID_HEADER_BYTES + 1;
constexpr uint8_t CID_SINGLE_DATA = 0x04;
constexpr uint8_t CID_MULTIPLE_DATA = 0x80;
/// Month, day, hour and minute, with which a single data message starts.
constexpr int CID_TIME_CHARS = 8;

// A Japanese one is DLE SOH 7 DLE STX, a type, a length, the parameters, DLE ETX and two check characters.
constexpr int NTT_HEADER_BYTES = 7;
constexpr int NTT_OVERHEAD_BYTES = NTT_HEADER_BYTES + 4;
constexpr uint8_t NTT_CHARACTER_MASK = 0x7F;

enum class CidParameterType : uint8_t {
    DATE_AND_TIME = 1,
    NUMBER = 2,
    CALLED_NUMBER = 3,
    NO_NUMBER = 4,
    NAME = 7,
    NO_NAME = 8,
    NTT_CALLED_NUMBER = 9,
    CALL_TYPE = 17,
    ORIGIN = 22,
};

// Why there is no number or name.
constexpr uint8_t CID_PRIVATE = 'P';
constexpr uint8_t CID_OUT_OF_AREA = 'O';
constexpr uint8_t CID_PAYPHONE = 'C';

/// As much of the range as exists.
constexpr ConstBytes CidSlice(ConstBytes bytes, size_t first, size_t count = CID_BUFFER_BYTES)
{
    bytes = bytes.subspan(std::min(first, bytes.size()));
    return bytes.first(std::min(count, bytes.size()));
}

constexpr uint8_t CidByteAt(ConstBytes bytes, size_t index)
{
    return index < bytes.size() ? bytes[index] : 0;
}

/// What lies between the header and the checksum.
constexpr ConstBytes CidBody(ConstBytes message)
{
    return CidSlice(message, CID_HEADER_BYTES, CidByteAt(message, 1));
}

struct CidParameter {
    CidParameterType type;
    ConstBytes value;
    ConstBytes whole; ///< with its type and length
};

/// Removes the first parameter from a list that is not empty. A value that overruns the list is cut.
constexpr CidParameter CidTakeParameter(ConstBytes& list)
{
    const ConstBytes whole = CidSlice(list, 0, CID_HEADER_BYTES + CidByteAt(list, 1));
    list = list.subspan(whole.size());
    return {CidParameterType{whole[0]}, CidSlice(whole, CID_HEADER_BYTES), whole};
}

/// The same for a Japanese list, in which a reason of any length but one counts as having none.
constexpr CidParameter NttTakeParameter(ConstBytes& list)
{
    if (CidParameterType{list[0]} != CidParameterType::NO_NUMBER || CidByteAt(list, 1) == 1)
        return CidTakeParameter(list);
    list = CidSlice(list, CID_HEADER_BYTES);
    return {CidParameterType::NO_NUMBER};
}

/// Whether the list has only known parameters, and ends where its last one does.
bool CidParametersValid(ConstBytes list);

CidMessage NttWithoutParity(ConstBytes message);

constexpr ConstBytes NttParameters(ConstBytes plainMessage)
{
    return CidSlice(plainMessage, NTT_HEADER_BYTES, CidByteAt(plainMessage, NTT_HEADER_BYTES - 1));
}

/// Both report the whole message, each of its items, and the end of the reception.
void CidReportItems(ConstBytes message, StatusSink sink);
void NttReportItems(ConstBytes message, StatusSink sink);
