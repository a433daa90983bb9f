// The caller-ID receivers: from the FSK demodulator's bits to one message, reported as Status::CALLER_ID.
#pragma once

#include "base/hooks.h"
#include "signal/caller_id/message.h"

enum class CidProtocol : uint8_t { STANDARD, JAPANESE };

struct CidReceiverState {
    enum class Phase : uint8_t { SEIZURE, MARK, AWAITING_MESSAGE, MESSAGE, DONE };

    CidProtocol protocol;
    bool passive;
    ByteSink cidByteSink;
    StatusSink cidEventSink;

    Phase cidRxState;
    int seizureOctets; ///< both in a row
    int markOctets;
    int cidMarkBits;
    uint32_t character; ///< its bits so far, above a 1 that reaches bit 0 with the last; 0 between characters
    CidMessage message;

    int32_t cidDcLevel;
    int32_t cidPower;
};

CidReceiverState& CidReceiver();

/// A passive receiver serves a call in progress: it leaves the framers alone, needs no channel seizure, and trusts the
/// form of a message in place of its checksum. Otherwise the bits also go to `byteSink`, which must be the framers'.
void CidStartReceiver(CidProtocol protocol, bool passive, ByteSink byteSink, StatusSink eventSink);

/// The receive hook. It clips the clicks of an idle line before they reach the demodulator.
void CidRxBlock(Samples block);

/// The sink for an asynchronous framer, which the Japanese receiver needs unless it is passive.
int NttTakeCharacters(ConstBytes characters);
