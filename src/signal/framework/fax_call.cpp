// Choosing a fax pump, following its progress, and watching the line beside it.
#include "signal/framework/fax_call.h"

#include "signal/dsp/energy.h"
#include "signal/dsp/filters.h"
#include "signal/dsp/vector.h"
#include "signal/framework/data_call.h"
#include "signal/framework/fax_pumps.h"
#include "signal/fsk/fsk.h"

#include <utility>

namespace {

using namespace Modulation;

/// Q15; passes about 600 to 3000 Hz.
constexpr std::array<Sample, FAX_WATCH_TAPS> FaxWatchFilter{1351,  -2133, -1203, -1978, -3439, -407,  -9081, 16630,
                                                            16630, -9081, -407,  -3439, -1978, -1203, -2133, 1351};
constexpr int32_t SIGNAL_ON_ENERGY = 60000;
constexpr int32_t SIGNAL_OFF_ENERGY = 30000;
constexpr int QUIET_BLOCKS = 14;

constexpr uint8_t HDLC_FLAG = 0x7E;
constexpr int32_t V17_CODEC_DELAY = 160;

bool Receiving(const CallStartState& call)
{
    return FaxDirection{Raw(call.role)} == FaxDirection::RECEIVE;
}

void DpReportFaxStatus(uint32_t cleared, uint32_t set = 0)
{
    uint32_t& bitmap = FaxCall().faxStatusBitmap;
    bitmap = (bitmap & ~cleared) | set;
    Report(CallStart().eventSink, Status::TRAINING, Training::COMPATIBILITY_BITMAP, bitmap);
}

void DpReportCleardown()
{
    Report(CallStart().eventSink, Status::CLEARDOWN);
}

/// Flags need not fall on the receiver's octet boundaries, but then each octet holds the same rotation of one.
int DpWatchHdlcFlags(ConstBytes octets)
{
    uint32_t& last = FaxCall().faxLastOctets;
    for (const uint8_t octet : octets) {
        last = last << 8 | octet;
        for (int shift = 0; shift < 8 && last == std::rotl(last, 8); ++shift) {
            if (std::rotr(octet, shift) == HDLC_FLAG)
                Report(CallStart().eventSink, Status::HDLC_PREAMBLE);
        }
    }
    return Count(octets);
}

int32_t WatchedEnergy(FaxCallState& fax, ConstSamples block)
{
    std::array<Sample, MAX_BLOCK_SAMPLES> buffer;
    const Samples filtered = Samples{buffer}.first(block.size());
    const Samples history = Samples{fax.faxWatchHistory}.first(FAX_WATCH_TAPS + block.size());
    DspCopy(block, history.subspan(FAX_WATCH_TAPS));
    DspFirFilter(history, FaxWatchFilter, 15, filtered);
    DspSlide(history, Count(block));
    return DspEnergyScaled16(filtered);
}

/// False if a page has just ended.
bool WatchSignal(FaxCallState& fax, ConstSamples block)
{
    const int32_t energy = WatchedEnergy(fax, block);
    if (energy >= SIGNAL_ON_ENERGY && !(fax.faxStatusBitmap & FaxStatus::SIGNAL_PRESENT))
        DpReportFaxStatus(0, FaxStatus::SIGNAL_PRESENT);

    const bool fading = energy <= SIGNAL_OFF_ENERGY && (fax.faxStatusBitmap & FaxStatus::SIGNAL_PRESENT) &&
                        !(CallStart().startParameters.lineOptions & ReceiverOption::IGNORE_QUIET_BLOCKS);
    fax.faxQuietCount = fading ? fax.faxQuietCount + 1 : 0;
    if (fax.faxQuietCount < QUIET_BLOCKS)
        return true;

    const bool inPage = fax.faxStatusBitmap & FaxStatus::RECEIVING_DATA;
    DpReportFaxStatus(FaxStatus::SIGNAL_PRESENT | FaxStatus::RECEIVING_DATA);
    if (inPage)
        DpReportCleardown();
    return !inPage;
}

/// The highest of the rates from `lowest` to `highest` that `allowed` names; the lowest only when it is all that
/// `allowed` names, so that a word asking for rates the modulation lacks fails.
RateMask HighestRate(RateMask allowed, uint32_t lowest, uint32_t highest)
{
    const RateMask best = std::bit_floor(allowed & RateRange(lowest, highest));
    return best == RateBit(lowest) && allowed != best ? 0 : best;
}

/// 0 for a modulation that fax does not use, or a rate word that allows none of its rates.
RateMask ChooseRate(ModulationMask modulation, RateMask allowed)
{
    switch (modulation) {
    case V21: return RateBit(300);
    case V23: return RateBit(1200);
    case V27TER: return HighestRate(allowed, 2400, 4800);
    case V29: return HighestRate(allowed, 4800, 9600);
    case V17: return HighestRate(allowed, 7200, 14400);
    default: return 0;
    }
}

/// Both directions use the channel on which an answering modem sends.
bool StartFsk(const CallStartState& call, ModulationMask modulation)
{
    if (Receiving(call))
        Report(DpFilterFaxEvent, Status::RX_DATA_MODE);
    FskStart(Opposite(call.role), modulation, call.rxSink, call.txSource, DpFilterFaxEvent, FskClock::SNAP);
    if (!Receiving(call)) {
        Report(DpFilterFaxEvent, Status::TX_RATE, call.startParameters.rateMask);
        Report(DpFilterFaxEvent, Status::TX_DATA_MODE);
    }
    return true;
}

bool StartPump(CallStartState& call, ModulationMask modulation)
{
    PumpStartParameters& parameters = call.startParameters;
    const auto install = [&call](PumpHandlers pump) {
        call.slots = Receiving(call) ? PumpHandlers{pump.receive, CoreTxSilence, pump.control}
                                     : PumpHandlers{DpNoOp, pump.transmit, pump.control};
    };

    switch (modulation) {
    case V17:
        install({V32ReceiveBlock, V32TransmitBlock, V32HandleMessage});
        if (!V32Start(call.role, V17, parameters, call.rxSink, call.txSource, DpFilterFaxEvent, V17_CODEC_DELAY))
            return false;
        if (Receiving(call))
            V32SetReceiveTap(FskRxBlock);
        return true;
    case V29:
        install({V29ReceiveBlock, V29TransmitBlock, V29HandleMessage});
        return V29Start(parameters, call.rxSink, call.txSource, DpFilterFaxEvent);
    case V27TER:
        install({V27ReceiveBlock, V27TransmitBlock, V27HandleMessage});
        if (!V27Start(parameters, call.rxSink, call.txSource, DpFilterFaxEvent))
            return false;
        if (!Receiving(call))
            Report(DpFilterFaxEvent, Status::TX_RATE, parameters.rateMask);
        return true;
    default: install({FskRxBlock, FskTxBlock, CtlDeclineRequest}); return StartFsk(call, modulation);
    }
}

void FollowV8(CallStartState& call, ModulationMask chosen)
{
    FaxCall().faxHdlcWatch = false;
    if (chosen == NONE) {
        DpReportCleardown();
    } else if (!(chosen & V34_HALF_DUPLEX)) {
        call.slots = {DpNoOp, CoreTxSilence, call.slots.control};
        call.switchPending = true;
        call.pumpType = chosen;
    }
}

} // namespace

bool DpStartFaxCall(FaxDirection direction, ModulationMask modulation, const PumpStartParameters& parameters,
                    ByteSink rxSink, ByteSource txSource, StatusSink eventSink)
{
    CallStart() = {Role{Raw(direction)}, modulation, parameters, 0, rxSink, txSource, eventSink, NO_PUMP};
    Zero(FaxCall());
    DpReportFaxStatus(0, direction == FaxDirection::TRANSMIT ? FaxStatus::TRANSMITTING : 0);
    return DpSelectFaxPump(modulation);
}

bool DpSelectFaxPump(ModulationMask modulation)
{
    CallStartState& call = CallStart();
    FaxCallState& fax = FaxCall();
    call.pumpType = modulation;
    fax.faxHdlcWatch = Receiving(call) && modulation != V23;
    fax.feedsWatchReceiver = Receiving(call) && (modulation == V27TER || modulation == V29);
    fax.faxPageHeld = false;
    fax.faxLastOctets = 0;
    if (fax.faxHdlcWatch)
        FskStart(Role::CALLING, V21, DpWatchHdlcFlags, CoreReturnZero, DpNoOp, FskClock::SNAP);

    const RateMask rate = ChooseRate(modulation, call.startParameters.rateMask);
    if (!rate)
        return false;
    call.startParameters.rateMask = rate;
    Report(DpFilterFaxEvent, Status::MODULATION, modulation);
    return StartPump(call, modulation);
}

void DpFaxRxBlock(Samples block)
{
    CallStartState& call = CallStart();
    FaxCallState& fax = FaxCall();
    if (std::exchange(call.switchPending, false) && !DpSelectFaxPump(call.pumpType))
        return DpReportCleardown();

    // The pump may work on the block in place.
    std::array<Sample, MAX_BLOCK_SAMPLES> buffer;
    const Samples heard = Samples{buffer}.first(block.size());
    DspCopy(block, heard);
    call.slots.receive(block);
    if (fax.faxHdlcWatch && WatchSignal(fax, heard) && fax.feedsWatchReceiver && !fax.faxPageHeld)
        FskRxBlock(heard);
}

void DpHoldFaxPage(bool held)
{
    FaxCall().faxPageHeld = held;
}

void DpFilterFaxEvent(PumpEvent& event)
{
    using namespace FaxStatus;
    switch (event.code) {
    case Status::RX_RATE:
        DpReportFaxStatus(TRAINING);
        DpReportFaxStatus(0, RECEIVING_DATA);
        break;
    case Status::TX_DATA_MODE: DpReportFaxStatus(0, SENDING_DATA); break;
    case Status::CLEARDOWN_INITIATED: DpReportFaxStatus(SENDING_DATA); break;
    case Status::CLEARDOWN:
    case Status::REMOTE_CLEARDOWN: DpReportFaxStatus(~0u); break;
    case Status::TRAINING:
        if (event.Get<Training>(1) == Training::PERIODIC_SIGNAL)
            DpReportFaxStatus(0, PERIODIC_SIGNAL);
        else if (event.Get<Training>(1) == Training::PHASE_REVERSAL)
            DpReportFaxStatus(PERIODIC_SIGNAL, TRAINING);
        else if (event.Get<Training>(1) == Training::V8_FINISHED)
            FollowV8(CallStart(), event.Get<ModulationMask>(2));
        break;
    default: break;
    }
    CallStart().eventSink(event);
}
