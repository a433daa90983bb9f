// The steps that the procedures of V.32 and V.17 have in common.
#pragma once

#include "pumps/classic/v32/pump.h"

/// Eight symbols of the start-up signals of V.32, named by its points A to D.
namespace V32Fill {
constexpr uint16_t AA = 0x0000;
constexpr uint16_t CC = 0xFFFF;
constexpr uint16_t AC = 0x3333;
constexpr uint16_t CA = 0xCCCC;
constexpr uint16_t S = 0x1111;
constexpr uint16_t S_BAR = 0xEEEE;
constexpr uint16_t ONES = 0xFFFF;
} // namespace V32Fill

/// In symbols.
namespace V32Time {
constexpr int S = 256;
constexpr int S_BAR = 16;
constexpr int REVERSAL_TO_TRN = 32; ///< as the middle of the equaliser sees it
constexpr int TWO_POINT_TRN = 256;
constexpr int ECHO_TRAINING = 2048;
constexpr int FAST_TRAINING = 4096;
constexpr int FIRST_TRN = 6000;
constexpr int TURN_ROUND = 64;
constexpr int ONES_BEFORE_DATA = 128;
constexpr int START_LIMIT = 10 * V32_BAUD;
constexpr int STEP_LIMIT = 4 * V32_BAUD;
constexpr int RATE_SIGNAL_LIMIT = 8 * V32_BAUD;
} // namespace V32Time

/// A start-up signal counts once it has lasted this many groups.
constexpr int V32_STEADY_GROUPS = 3;

// The transmitter.

void V32SetFillPattern32(V32State& v, uint32_t pattern);
void V32SetFillPattern16(V32State& v, uint16_t pattern);
/// Replaces the last eight symbols of each group.
void V32SetFillTail16(V32State& v, uint16_t pattern);
void V32Send(V32State& v, V32Mode mode, uint16_t pattern);
void V32SendTrn(V32State& v);
/// Sends `offerWord` as the R sequence.
void V32SendOffer(V32State& v);
/// Sends scrambled ones at a data rate, and reports it.
void V32SendOnesAt(V32State& v, V32Mode rate);

// Ranging and the echo cancellers.

/// Restarts the training if the receive state has waited this long.
void V32TimeOut(V32State& v, int symbols, V32Error error);
/// Awaits the far modem's first tone, and reports while it fades. True once it is steady.
bool V32AwaitFirstTone(V32State& v);
void V32TakeRoundTrip(V32State& v);
/// Starts S, and listens for its near echo.
void V32SendFirstS(V32State& v);
void V32StartEchoTraining(V32State& v);
bool V32FrontEchoTrained(const V32State& v);
/// Leaves what the front end's canceller has missed to the other two.
void V32FinishFrontEchoTraining(V32State& v);
/// The doublings of `agcGainFirst` that stay below `agcGainEcho`.
int V32EchoGainShift(const V32State& v);

// The receiver.

/// Takes gain and timing from the reversal just heard, and lines the groups up with it.
void V32AlignToReversal(V32State& v);
void V32FastCarrierGear(V32Equaliser& eq);
void V32SetGears(V32Equaliser& eq, Gear gear);
void V32StartEqualiserTraining(V32State& v, V32Mode reference);
/// Once the equaliser has opened the eye: closes the timing loop, and starts to measure the phase jitter.
void V32StartTimingLoop(V32State& v, bool withDrift);
/// Goes from the replica of the training signal to decisions.
void V32EndReferenceTraining(V32State& v);
/// Decides four points, and looks for rate words.
void V32StartScanning(V32State& v);
/// Holds the taps and the carrier loops, or lets all of them adapt.
void V32AdaptAll(V32State& v, bool on);
/// Decodes the rate of an E word, with everything held for the group that the word ended in.
void V32ReceiveAt(V32State& v, RateWord endWord);

/// Report a mode as the rate that it carries.
void V32ReportRxRate(V32State& v, V32Mode rate);
void V32ReportTxRate(V32State& v, V32Mode rate);
void V32TrackData(V32State& v);

// Rates.

RateWord V32PermittedRateWord(const V32State& v, RateWord word, int32_t mse);
/// Reports the first R word, and notes what the far modem can do. False after a cleardown.
bool V32TakeFirstOffer(V32State& v);
/// Reports `eWord` as the end of the start-up, and goes over to its rate. False after a cleardown.
bool V32TakeFirstEndWord(V32State& v);
/// The E word received, less any rate that this modem has not offered.
RateWord V32AcceptedEndWord(const V32State& v);

// Reports.

void V32ReportSnr(const V32State& v);
void V32ReportFrequencyOffset(const V32State& v);
void V32ReportTimingOffset(const V32State& v);
void V32TraceEchoTaps(const V32State& v);
void V32TraceEqualiser(const V32State& v);
