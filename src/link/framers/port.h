// What all framers share. On the line, octets go least significant bit first.
#pragma once

#include "base/hooks.h"
#include "base/status.h"
#include "link/bit_queue.h"

constexpr uint8_t MARK_OCTET = 0xFF;
constexpr uint8_t FLAG_OCTET = 0x7E;

/// A framer's DTE side. Any of the three may configure the framer anew before it returns.
struct FramerPort {
    ByteSink rxSink;
    ByteSource txSource;
    StatusSink statusSink;

    void Tell(FramingEvent event) const { Report(statusSink, Status::FRAMING, event); }
};

/// Word 1 of Message::CONTROL_FRAMER; word 2 is the value.
enum class FramerControl : int32_t {
    SEND_PREAMBLE = 0,   ///< idle octets
    WATCH_FOR_FLAGS = 1, ///< reports the next flag
    SET_OCTET_WORD = 2,  ///< mode word
    END_FRAME = 3,       ///< once the data at hand has gone
    SEND_IDLE = 4,       ///< idle octets
    SEND_MARKS = 5,      ///< octets
};
