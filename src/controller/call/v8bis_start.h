// A V.8bis transaction before the handshake, in which the modems may settle the modulation and the link, or exchange
// the octets of V.92 quick connect.
#pragma once

#include "controller/call/call.h"
#include "link/data_link.h"
#include "link/v8bis/message.h"

constexpr uint8_t NO_OCTET = 255;

struct V8bisStartState {
    /// What was agreed; NONE leaves the choice to the settings.
    ModulationMask v8Modulations;
    LinkMode agreedLink;
    bool v8Result; ///< the far end selected something that was not offered
    int v8Retries;
    uint8_t sentOctet;
    uint8_t receivedOctet;

    bool HasOctets() const { return sentOctet != NO_OCTET && receivedOctet != NO_OCTET; }
};

V8bisStartState& CtlV8bisStart();

void CtlResetV8bisStart();
/// Whether to respond when the far end opens a transaction.
bool CtlV8Allowed();
void CtlStartV8Originate();
void CtlStartV8Answer();

/// The engine's hook for a mode selection from the far end: accepts one within the offer, or one that leaves the
/// modulation to V.8.
V8bisVerdict CtlV8CompareMenus(const V8bisRecord& local, const V8bisRecord& selected);

void CtlV8AnswerEvent(const StatusRecord& record);
void CtlV8OriginateEvent(const StatusRecord& record);
