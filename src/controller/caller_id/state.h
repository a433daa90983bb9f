// What the files of the caller-ID layer share.
#pragma once

#include "controller/caller_id/caller_id.h"
#include "controller/settings/fields.h"
#include "signal/caller_id/message.h"

/// S64: how the exchange announces caller ID. Higher values switch the reception off.
enum class CidMode {
    AFTER_RING,  ///< FSK between the first two rings
    JAPANESE,    ///< short rings, to which the modem goes off hook for the message
    AFTER_ALERT, ///< FSK or DTMF after a line reversal, a ring pulse or the alerting tone
    ALWAYS_WATCHING,
};

enum class CidFormat : uint8_t { FSK, JAPANESE, ALERTED_FSK, DTMF };

struct CallerIdState {
    int32_t cidWindowMs; ///< while it runs, a reception is expected
    CidMessage cidBuffer;
    CidFormat cidFormat;
    bool cidCircuitOn;
    bool cidAwaitingD;
    int cidCarCount; ///< short rings in a row
    bool cidNttActive;
    bool cidDtAsSeen;
    bool cidDtmfActive;
};

CallerIdState& CallerId();

inline CidMode CidCurrentMode()
{
    return setting::CALLER_ID_MODE.Get<CidMode>();
}

/// Keeps the bytes of a CallerIdEvent::WHOLE_MESSAGE.
void CidStoreMessage(const StatusRecord& record);
/// Takes a tick off the window, and answers whether that closed it.
bool CidWindowExpires();
