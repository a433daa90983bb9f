// Between data mode and CONNECT: choosing the link, with the fall-backs from LAPM to MNP to no error control.
#pragma once

#include "controller/call/call.h"

constexpr int MAX_CAPTURED_MNP_FRAME = 260;

struct NegotiationState {
    uint32_t negotiationTimer; ///< all the time that is left
    uint32_t fallbackTimer;    ///< the share of it that LAPM may use
    bool skipDetection;        ///< quick connect has already agreed on LAPM
    uint32_t compressionDirections;

    /// A link request that arrived while LAPM was still listening.
    std::array<uint8_t, MAX_CAPTURED_MNP_FRAME> mnpFrame;
    int mnpFrameLength;
};

NegotiationState& CtlNegotiation();

/// Runs once both directions are in data mode.
void CtlConnectSequence();
void CtlStopLink();
bool CtlStartBufferedLink();
bool CtlOffersLapmInQuickConnect();

void CtlLapmEvent(const StatusRecord& record);
void CtlLapmTick();
void CtlMnpEvent(const StatusRecord& record);
void CtlMnpTick();
void CtlLinkEvent(const StatusRecord& record);
void CtlCleardownOnlyEvent(const StatusRecord& record);
void CtlLinkTick();
