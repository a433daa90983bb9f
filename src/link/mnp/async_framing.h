// MNP frames in start-stop characters: SYN DLE STX, the frame with its DLEs doubled, DLE ETX and a CRC-16.
#pragma once

#include "link/mnp/frames.h"

struct MnpAsyncTransmitter {
    std::array<uint8_t, 2 * MNP_MAX_FRAME + 7> characters;
    int next;
    int end;

    bool Idle() const { return next == end; }
};

void MnpLoadFrame(MnpAsyncTransmitter& transmitter, ConstBytes frame);

/// Answers how many characters of the loaded frame it gave.
int MnpTakeCharacters(MnpAsyncTransmitter& transmitter, Bytes buffer);

struct MnpAsyncReceiver {
    enum class Expect : uint8_t { SYN_CHARACTER, OPENING_DLE, STX_CHARACTER, DATA, ESCAPED, CHECK_LOW, CHECK_HIGH };

    Expect expect;
    std::array<uint8_t, MNP_MAX_FRAME> frame;
    int length;
    uint16_t crc;
};

enum class MnpReception { PENDING, GOOD_FRAME, BAD_FRAME };

/// After GOOD_FRAME the receiver holds the frame until the next character.
MnpReception MnpReceiveCharacter(MnpAsyncReceiver& receiver, uint8_t character);
