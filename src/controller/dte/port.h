// The controller's side of the serial port: the two byte rings, flow control and the V.24 circuits.
#pragma once

#include "base/byte_ring.h"
#include "base/core.h"

constexpr int DTE_RING_BYTES = 8192;

struct DteState {
    ByteRing<DTE_RING_BYTES> dteInput;
    ByteRing<DTE_RING_BYTES> dteOutput;
    bool inputOverflow; ///< a writer was turned away and waits to hear of space
    bool outputDrained; ///< a reader emptied the ring and waits to hear of more
    uint32_t tickCount; ///< since the last byte from the DTE

    // The characters in force; the registers take effect at the end of a command line.
    uint8_t escapeChar;
    // Of seven bits, to be matched with a character from the DTE once its parity is gone.
    char crChar;
    char lfChar;
    char backspaceChar;
    uint8_t xonChar;
    uint8_t xoffChar;
    uint32_t escapeGuardTicks;

    RateMask rate;
    bool dteRateAuto;
    uint8_t framingFormat; ///< of +ICF; at 0 the parity is guessed from each AT
    Parity responseParity;

    uint8_t flowLevel; ///< how often the DTE has been told to stop; 0 while it may send
    uint16_t flowRaiseLevel;
    uint16_t flowReleaseLevel;
    bool dteXoffReceived;
    bool rtsOn;
    bool dtrOn;

    // Reports that wait for the next tick, because the shell is in the middle of a write when they arise.
    bool ctsReportPending;
    bool ctsState;
    bool spaceReportPending;
};

DteState& CtlDte();

/// The bits of CtlGetDteFlowControl.
constexpr uint32_t FLOW_XON_XOFF = Bit(0);
constexpr uint32_t FLOW_RTS_CTS = Bit(1);

void CtlInitDte();
/// Brings the escape, line-editing and flow-control characters up to date with the registers.
void CtlRefreshDteCharacters();
void CtlEmptyDteRings();

/// The application's writes and reads. They answer how many bytes they moved, as do all that follow.
int CtlDteInput(ConstBytes bytes);
int CtlDteOutputRead(Bytes buffer);

/// Data for the line; none outside on-line data.
int CtlDteInputRead(Bytes buffer);
/// Data from the line; none is taken outside on-line data.
int CtlOutputToDte(ConstBytes bytes);
int CtlDteOutputSpace();
/// Writes in any state, dropping what does not fit.
int CtlDteOutputWrite(ConstBytes bytes);
/// Zero while the DTE is told to stop.
int CtlDteInputSpace();

/// The data link's two ends, which add V.80 transparency, the local digital loop and the character counts.
int CtlPumpDeliverRxBytes(ConstBytes bytes);
int CtlPumpFetchTxBytes(Bytes buffer);

uint32_t CtlGetDteFlowControl();
/// Level 0 lets the DTE send; each higher level tells it once more to stop.
void CtlSetDteFlowStop(int level);
/// Lets the DTE send whatever the flow-control setting has since become.
void CtlReleaseDteFlow();

void CtlReportCircuit(Circuit circuit, bool on);
void CtlQueueCircuitReport(bool ctsOn);
void CtlReportRts();
void CtlSendQueuedReports();
