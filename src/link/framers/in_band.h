// V.80's in-band language between the DTE and the synchronous-access framer: EM and a code.
#pragma once

#include "base/hooks.h"

constexpr uint8_t EM = 0x19;

/// The eighth bit of EM is not significant.
constexpr bool IsEm(uint8_t octet)
{
    return (octet & 0x7F) == EM;
}

enum class InBand : uint8_t {
    EXTENDED_MANUFACTURER = 0x20, ///< these three: the next octet tells the length of what follows
    EXTENDED_0 = 0x40,
    EXTENDED_1 = 0x41,
    INDICATIONS_OFF = 0x5A,
    INDICATIONS_ON = 0x5B,
    POLL = 0x5E,
    EXTENDED_REPLY = 0x60,
    MARK = 0xB0,  ///< begin the transparent sub-mode; to the DTE, an abort
    FLAG = 0xB1,  ///< end the frame; to the DTE, a good frame has ended
    ABORT = 0xB2, ///< abort the frame; to the DTE, a flag has followed something that was no good frame
    HUNT = 0xB3,
    UNDERRUN = 0xB4,
    RESUME = 0xB7,
    OCTET_COUNT = 0xB9, ///< two octets follow
    END_OF_CALL = 0xBA,
    COMMAND_MODE = 0xBB,
    RENEGOTIATE = 0xBC,
    RETRAIN = 0xBD,
    RATE = 0xBE, ///< two octets follow
};

/// The one or two data octets for which a code stands; none for a code that is no shield.
struct Unshielded {
    int count;
    std::array<uint8_t, 2> octets;
};

Unshielded Unshield(uint8_t code);

/// Hands data to the DTE with EM, DC1 and DC3 shielded.
void DeliverShielded(ConstBytes data, ByteSink sink);

void DeliverCode(InBand code, ByteSink sink);
