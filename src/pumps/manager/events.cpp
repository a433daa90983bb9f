// Relays the phases' reports, keeps the state of the call from them, and learns from the trainings that fail.
#include "pumps/manager/events.h"

#include "base/settings.h"
#include "pumps/manager/manager.h"
#include "pumps/pcm/front_end.h"
#include "pumps/pcm/line_data.h"
#include "pumps/pcm/pump.h"
#include "pumps/pcm/receiver.h"
#include "pumps/v34/phase2/phase2.h"
#include "signal/v8/menu.h"

#include <utility>

namespace {

/// Eighteen minutes.
constexpr uint32_t BLOCKS_TO_FORGIVE = 180000;
constexpr int FAILURES_PER_SYMBOL_RATE = 3;
constexpr int FAILURES_PER_PCM = 2;
constexpr int FAILURES_PER_CALL = 5;
constexpr int RETRAINS_PER_LINE_RATE = 3;
constexpr int RETRAINS_PER_PCM = 6;
constexpr RateMask V34_RATES = RateRange(2400, 33600);

static_assert(V34Option::SymbolRate(SYMBOL_RATE_PCM) == V34Option::PCM);

void SaveLineData(const PumpManagerState& manager)
{
    V92LineData& data = StoredLineData();
    if (!manager.record.shortPhase2) {
        V92SavePhase2Data(manager.record, data);
        PcmSaveRxState(data);
        PcmSaveEcState(data);
        PcmSaveTimingState(data);
        PcmSaveLineData();
        data.valid = true;
        Report(manager.eventSink, Status::V92_DATA_CHANGED, CtlGetDialledNumberKey(), &data);
    }
    Report(manager.eventSink, Status::V92_SUMMARY, CtlGetDialledNumberKey(), &data);
}

void NotePcmDataMode(PumpManagerState& manager)
{
    if (manager.InDataMode() && manager.rxSymbolRate == V34Option::PCM)
        manager.pcmTraining = false;
}

void DropCircuits(PumpManagerState& manager)
{
    if (manager.circuit109) {
        DpReportCircuit(Circuit::DCD, false);
        DpReportCircuit(Circuit::DSR, false);
    }
    if (std::exchange(manager.circuit106, false))
        DpReportCircuit(Circuit::CTS, false);
}

void CountFailure(PumpManagerState& manager, Exception code)
{
    if (manager.blockCount > BLOCKS_TO_FORGIVE)
        manager.blockCount = manager.retrains = manager.dataRetrains = 0;

    PumpStartParameters& parameters = manager.parameters;
    if (manager.InDataMode()) {
        ++manager.dataRetrains;
        manager.retrains = 0;
        if (manager.rxSymbolRate == V34Option::SymbolRate(SYMBOL_RATE_3000))
            parameters.rateMask &= ~((manager.rxRate | manager.txRate) & RateBit(26400));
        return;
    }

    ++manager.retrains;
    if (manager.selected == Modulation::V90 && manager.pcmTraining) {
        // Spectral shaping may get the next attempt through a transformer that distorts the low frequencies.
        if (CallFunction::PCM_SHAPING_BITS.Of(parameters.callFunction) == 0)
            parameters.callFunction |= CallFunction::PCM_SHAPING_BITS.Placed(1);
        if (code == (ExceptionFamily::V90 | Exception::V90_NO_USABLE_RATE))
            manager.retrains = FAILURES_PER_SYMBOL_RATE;
    }
}

/// Only a real change of the next attempt restarts the count; otherwise a hopeless call would never be cleared.
void PruneSymbolRate(PumpManagerState& manager)
{
    const bool pcm = manager.rxSymbolRate == V34Option::PCM;
    const bool failing = pcm ? manager.retrains >= FAILURES_PER_PCM || manager.dataRetrains >= RETRAINS_PER_PCM
                             : manager.retrains >= FAILURES_PER_SYMBOL_RATE;
    uint32_t& options = manager.parameters.v34Options;
    const bool othersLeft = (options & V34Option::ANALOGUE_SYMBOL_RATES & ~manager.rxSymbolRate) &&
                            (!pcm || (manager.mask & Modulation::V34));
    if (failing && othersLeft && (options & manager.rxSymbolRate)) {
        options &= ~manager.rxSymbolRate;
        manager.retrains = 0;
    }
}

void PruneLineRates(PumpManagerState& manager)
{
    const RateMask others = manager.parameters.rateMask & ~(manager.rxRate | manager.txRate);
    if (manager.rxSymbolRate != V34Option::PCM && manager.dataRetrains >= RETRAINS_PER_LINE_RATE &&
        (others & V34_RATES)) {
        manager.parameters.rateMask = others;
        manager.dataRetrains = 0;
    }
}

/// The pumps announce the retrains that they choose; these are the ones forced on them.
void AnnounceRetrain(StatusSink sink, Exception code)
{
    switch (code) {
    case Exception::CALL_REMOTE_RETRAIN:
    case Exception::ANSWER_REMOTE_RETRAIN:
    case Exception::RENEGOTIATION_TIMEOUT: return Report(sink, Status::REMOTE_RETRAIN);
    case Exception::CALL_NO_MP:
    case Exception::ANSWER_NO_MP: return Report(sink, Status::RETRAIN);
    default: return;
    }
}

} // namespace

void DpSendEvent(Status code, Word value)
{
    PumpManagerState& manager = PumpManager();
    Report(manager.eventSink, code, value);
    switch (code) {
    case Status::RX_SYMBOL_RATE: manager.rxSymbolRate = V34Option::SymbolRate(static_cast<int>(value)); break;
    case Status::RX_RATE: manager.rxRate = static_cast<RateMask>(value); break;
    case Status::TX_RATE: manager.txRate = static_cast<RateMask>(value); break;
    case Status::RX_DATA_MODE:
        if (manager.selected == Modulation::V92)
            SaveLineData(manager);
        manager.rxDataMode = true;
        NotePcmDataMode(manager);
        if (!std::exchange(manager.circuit109, true))
            DpReportCircuit(Circuit::DCD, true);
        break;
    case Status::TX_DATA_MODE:
        DpReportCircuit(Circuit::CTS, true);
        manager.circuit106 = true;
        NotePcmDataMode(manager);
        break;
    case Status::CLEARDOWN:
    case Status::REMOTE_CLEARDOWN: DropCircuits(manager); break;
    default: break;
    }
}

void DpSendTrainingEvent(Training code, Word value)
{
    PumpManagerState& manager = PumpManager();
    switch (code) {
    case Training::V8_FINISHED: return DpFollowV8(manager, static_cast<ModulationMask>(value));
    case Training::PHASE2_FINISHED: DpChooseNextPhase(manager, static_cast<ModulationMask>(value)); break;
    case Training::RETURN_TO_V8: DpReturnToV8(manager, static_cast<V8Return>(value)); break;
    case Training::QC_DETECTED:
        StoredLineData().qcSignal = static_cast<uint8_t>(value);
        // When both ends are digital, the answering one plays the analogue modem.
        if ((value & QuickConnect::DIGITAL) && manager.role == Role::ANSWERING)
            manager.parameters.callFunction &= ~CallFunction::PCM_DIGITAL_SIDE;
        break;
    default: break;
    }
    Report(manager.eventSink, Status::TRAINING, code, value);
}

void DpReportCircuit(Circuit circuit, bool on)
{
    Report(PumpManager().eventSink, Status::CIRCUIT, circuit, on);
}

void DpReportMeasurement(Measurement code, int32_t value)
{
    Report(PumpManager().eventSink, Status::MEASUREMENT, code, value);
}

void DpReportMeasurementData(Measurement code, int32_t value, const void* data)
{
    Report(PumpManager().eventSink, Status::MEASUREMENT, code, value, data);
}

void DpReportTrainingData(Training code, const void* data)
{
    Report(PumpManager().eventSink, Status::TRAINING, code, data);
}

void DpHandleException(Exception code)
{
    PumpManagerState& manager = PumpManager();
    manager.record.pcmUpstream = false;
    manager.startCode = code;
    Report(manager.eventSink, Status::EXCEPTION, code);
    if (manager.circuit106)
        DpReportCircuit(Circuit::CTS, false);

    CountFailure(manager, code);
    PruneSymbolRate(manager);
    PruneLineRates(manager);
    AnnounceRetrain(manager.eventSink, code);
    if (manager.retrains >= FAILURES_PER_CALL)
        DpSendEvent(Status::CLEARDOWN);

    DpSchedulePhase2(manager);
    manager.rxDataMode = manager.circuit106 = false;
}
