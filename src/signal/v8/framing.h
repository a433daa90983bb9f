// V.8's messages on the line: ten ones, a sync octet and the octets, each with a start and a stop bit.
#pragma once

#include "signal/v8/menu.h"

enum class V8Sync : uint8_t { CI = 0x00, QUICK_CONNECT = 0x55, MENU = 0xE0 };

/// A message as the ten-bit words that are sent.
struct V8Sequence {
    std::array<uint16_t, 2 + V8Menu::CAPACITY> words;
    int length;
};

V8Sequence V8Frame(V8Sync sync, const V8Menu& menu);
/// The octet twice over, and for an answer ten more ones.
V8Sequence V8FrameQuickConnect(uint8_t octet);
/// One octet of CJ.
V8Sequence V8FrameCj();
V8Sequence V8FrameOnes();

/// Sends `current` once and then `next` over and over. It starts as `{current, next}`.
struct V8Sender {
    V8Sequence current;
    V8Sequence next;
    int position; ///< bits
    bool ending;  ///< the octet last taken held the end of a sequence
};

uint8_t V8TakeOctet(V8Sender& sender);

enum class V8Heard : uint8_t { NOTHING, CI, QUICK_CONNECT, MENU, CJ };

/// Finds messages in a bit stream; after a menu it listens only for CJ. It starts zeroed.
struct V8Parser {
    enum class Stage : uint8_t { HUNT, OCTET, AFTER_OCTET, CJ, DONE };

    Stage stage;
    uint32_t bits; ///< the newest on top
    int count;     ///< ones while hunting, else the bits of the octet
    bool synchronised;
    V8Sync sync;
    V8Menu incoming;

    V8Sync messageSync;
    V8Menu message; ///< the last whole one
    int menuStarts; ///< the syncs of menus heard
};

/// CI counts at once; the other messages count when they come twice alike. What was heard is then in `message`.
V8Heard V8ParseOctet(V8Parser& parser, uint8_t octet);
