// The start-up of a fax call: one modulation in one direction, and beside a receiver a watch for the end of its signal
// and for V.21 flags. It shares CallStart() with the data call.
#pragma once

#include "signal/framework/pump.h"

/// Takes the place of the role.
enum class FaxDirection : int32_t { TRANSMIT = Raw(Role::CALLING), RECEIVE = Raw(Role::ANSWERING) };

/// The bits of Training::COMPATIBILITY_BITMAP.
namespace FaxStatus {
constexpr uint32_t SIGNAL_PRESENT = Bit(0);
constexpr uint32_t PERIODIC_SIGNAL = Bit(1);
constexpr uint32_t TRAINING = Bit(2);
constexpr uint32_t RECEIVING_DATA = Bit(3);
constexpr uint32_t TRANSMITTING = Bit(4);
constexpr uint32_t SENDING_DATA = Bit(5);
} // namespace FaxStatus

constexpr int FAX_WATCH_TAPS = 16;

struct FaxCallState {
    uint32_t faxStatusBitmap;
    bool faxHdlcWatch;
    bool feedsWatchReceiver; ///< unless the pump is that receiver, or feeds it by itself
    bool faxPageHeld;        ///< by the pump, which the watch's V.21 receiver then leaves alone
    uint32_t faxLastOctets;  ///< the newest lowest
    int faxQuietCount;
    std::array<Sample, FAX_WATCH_TAPS + MAX_BLOCK_SAMPLES> faxWatchHistory;
};

FaxCallState& FaxCall();

/// On success the caller installs DpFaxRxBlock, DpTxBlockTrampoline and DpControlTrampoline.
bool DpStartFaxCall(FaxDirection direction, ModulationMask modulation, const PumpStartParameters& parameters,
                    ByteSink rxSink, ByteSource txSource, StatusSink eventSink);

/// Starts a modulation at the highest of its rates that the parameters allow; false if they allow none.
bool DpSelectFaxPump(ModulationMask modulation);

void DpFaxRxBlock(Samples block);

/// Told by a receiving pump after each group whether it holds the page's signal in good order. Then no V.21 signal can
/// be on the line, and the watch's V.21 receiver, whose octets could only be noise, rests until the pump lets go. That
/// is within a few milliseconds of the page's end, and the flags that follow come at least 75 ms later (T.30 5.3.2.4).
void DpHoldFaxPage(bool held);

/// The event sink of every fax pump.
void DpFilterFaxEvent(PumpEvent& event);

/// Places a measure on a scale of 0 to 100 on which `poor` gives 10 and `good` 75. Equal marks give 75.
constexpr int DpQualityPercent(int32_t measure, int32_t poor, int32_t good)
{
    const int32_t span = poor - good;
    const auto excess =
        static_cast<int32_t>(std::clamp<int64_t>(65 * (int64_t{measure} - good), -INT32_MAX, INT32_MAX));
    return span == 0 ? 75 : 75 - std::clamp(excess / span, -25, 75);
}
