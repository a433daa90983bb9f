// DLE shielding, by which fax and voice mix codes into their data in both directions. DLE ETX ends the data.
#pragma once

#include "base/control_characters.h"
#include "base/types.h"

#include <optional>

struct ShieldedByte {
    uint8_t value;
    bool isCode;

    bool IsCode(uint8_t code) const { return isCode && value == code; }
};

/// The next data byte or code from the DTE. A DLE waits in the ring until its second half has come.
std::optional<ShieldedByte> CtlReadShielded();

/// Lets the DTE send again if its bytes will be running low once this many more have gone.
void CtlInviteDteData(int wanted);

/// Writes all of the data with each DLE doubled, or none of it, and answers how much. Room is left for a closing code
/// and a result.
int CtlWriteShielded(ConstBytes bytes);
void CtlSendShieldedCode(uint8_t code);
