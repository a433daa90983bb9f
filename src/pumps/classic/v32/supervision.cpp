// V.32 in data mode: carrier loss, retrains, and the rate renegotiation of V.32bis 8, which also ends a call.
#include "pumps/classic/v32/steps.h"

#include <utility>

namespace {

using enum V32Mode;
using State = void(V32State&);

State V32DataModeBegin;

constexpr int GROUPS_PER_SECOND = V32_BAUD / V32_GROUP_SYMBOLS;
constexpr int FIRST_HOLDOFF = 15 * GROUPS_PER_SECOND;
constexpr int LATER_HOLDOFF = 60 * GROUPS_PER_SECOND;
constexpr int FRUITLESS_HOLDOFF = 30 * 60 * GROUPS_PER_SECOND;

// In symbols.
constexpr int REPORT_PERIOD = 30 * V32_BAUD;
constexpr int REVIEW_PERIOD = 512;
constexpr int CARRIER_LOSS_LIMIT = V32_BAUD;
/// How long reception must stay bad, or good, before the rate is changed.
constexpr int PERSISTENCE = 2048;
/// The preamble's last group has the reversal in its middle.
constexpr int PREAMBLE_BUT_LAST_GROUP = 48;
constexpr int SHORTEST_R = 64;
constexpr int ONES_AFTER_E = 24;
/// A tone that no R word has followed by then starts a retrain.
constexpr int PREAMBLE_LIMIT = 160;

// A renegotiation as it is sent, last state first

void V32RenegTxData(V32State& v)
{
    if (v.txChain.symbols < ONES_AFTER_E)
        return;
    v.txFillMode = false;
    v.retrainHoldoff = LATER_HOLDOFF;
    v.rateHoldoff = v.tx.mode == v.previousTxRate ? FRUITLESS_HOLDOFF : LATER_HOLDOFF;
    v.txChain.Enter(nullptr);
    v.report.Switch(Circuit::CTS, true);
    v.report.Event(Status::TX_DATA_MODE);
}

void V32RenegStartData(V32State& v)
{
    V32SendOnesAt(v, V32RateWordToCode(v.eWord));
    v.txChain.Enter(V32RenegTxData);
}

void V32RenegSendE(V32State& v)
{
    if (v.txChain.symbols < SHORTEST_R || !v.scanner.rateSequenceSeen)
        return;
    v.eWord = V32RateWordToEndWord(v.remoteWord & v.offerWord);
    V32SetFillTail16(v, v.eWord);
    if (HasRate(v.eWord))
        v.txChain.Enter(V32RenegStartData);
    else
        V32Stop(v, Status::CLEARDOWN);
}

void V32RenegSendR(V32State& v)
{
    V32RestartTransmitter(v.tx);
    V32SendOffer(v);
    v.txChain.Enter(V32RenegSendE);
}

void V32RenegReverse(V32State& v)
{
    if (v.txChain.symbols < PREAMBLE_BUT_LAST_GROUP)
        return;
    V32SetFillTail16(v, v.role == Role::ANSWERING ? V32Fill::CA : V32Fill::CC);
    v.txChain.Enter(V32RenegSendR);
}

void V32RenegSendTone(V32State& v)
{
    v.previousTxRate = v.tx.mode;
    V32Send(v, TONES, v.role == Role::ANSWERING ? V32Fill::AC : V32Fill::AA);
    v.txChain.Enter(V32RenegReverse);
}

// A renegotiation as it is received, last state first

void GiveUpIfLate(V32State& v)
{
    if (v.rxChain.symbols < V32Time::STEP_LIMIT)
        return;
    if (v.requests.cleardown)
        return V32Stop(v, Status::CLEARDOWN);
    v.options.autoRateChange = false;
    V32Restart(v, V32Error::TIMEOUT);
}

/// Nothing can be learnt from a tone, but the carriers' phases must be held through it.
void FollowPreamble(V32State& v)
{
    V32AdaptAll(v, false);
    v.rx.eq.carrier.phaseOn = v.rx.eq.echoCarrier.phaseOn = v.options.carrierTracking;
    V32StartScanning(v);
}

/// False after a cleardown.
bool TakeOffer(V32State& v)
{
    v.remoteWord = v.scanner.receivedWord;
    if (!HasRate(v.remoteWord)) {
        V32Stop(v, Status::REMOTE_CLEARDOWN);
        return false;
    }
    v.remoteMaxRate = V32RateWordToCode(v.remoteWord);
    v.scanner.endSequenceSeen = false;
    return true;
}

void V32RenegRxData(V32State& v)
{
    if (v.rxChain.symbols < ONES_AFTER_E)
        return;
    v.rxScanMode = false;
    v.rxChain.Enter(V32DataModeBegin);
    v.report.Event(Status::RX_DATA_MODE);
}

void V32RenegTrack(V32State& v)
{
    V32AdaptAll(v, true);
    v.rxChain.Continue(V32RenegRxData);
}

void V32RenegAwaitE(V32State& v)
{
    if (!v.scanner.endSequenceSeen)
        return GiveUpIfLate(v);
    const RateWord word = V32AcceptedEndWord(v);
    if (!HasRate(word))
        return V32Stop(v, Status::REMOTE_CLEARDOWN);
    v.report.Progress(Training::E_DETECTED, word);
    V32ReceiveAt(v, word);
    v.rxChain.Enter(V32RenegTrack);
}

void V32RenegAwaitR(V32State& v)
{
    if (!v.scanner.rateSequenceSeen)
        return GiveUpIfLate(v);
    if (!TakeOffer(v))
        return;
    v.report.Progress(Training::R_SEQUENCE_DETECTED, v.remoteWord);
    v.rxChain.Enter(V32RenegAwaitE);
}

void V32RenegAwaitTone(V32State& v)
{
    if (!v.rx.heard.periodic)
        return GiveUpIfLate(v);
    FollowPreamble(v);
    v.rxChain.Enter(V32RenegAwaitR);
}

// A tone from the far modem

void V32DataRemoteAwaitR(V32State& v)
{
    if (v.scanner.rateSequenceSeen) {
        if (!TakeOffer(v))
            return;
        v.rxChain.Enter(V32RenegAwaitE);
        v.txChain.Enter(V32RenegSendTone);
        v.report.Event(Status::REMOTE_RENEGOTIATION);
        v.report.Progress(Training::R_SEQUENCE_DETECTED, v.remoteWord);
    } else if (v.rxChain.symbols >= PREAMBLE_LIMIT) {
        v.report.Event(Status::REMOTE_RETRAIN);
        V32StartHandshake(v);
    }
}

void V32DataRemoteRetrain(V32State& v)
{
    if (!v.rx.heard.periodic)
        return v.rxChain.Enter(V32DataModeBegin);
    FollowPreamble(v);
    v.rxChain.Enter(V32DataRemoteAwaitR);
    v.report.Switch(Circuit::CTS, false);
}

// Data mode

void Retrain(V32State& v)
{
    v.report.Event(Status::RETRAIN);
    V32StartHandshake(v);
}

void TraceAllTaps(const V32State& v)
{
    V32TraceEchoTaps(v);
    V32TraceEqualiser(v);
}

void V32DataNoEnergy(V32State& v)
{
    if (v.rx.front.energyPresent) {
        v.rx.rateUpCondition = false;
        v.rxChain.Enter(V32DataModeBegin);
        v.report.Event(Status::CARRIER_PRESENT);
    } else if (v.rxChain.symbols >= CARRIER_LOSS_LIMIT) {
        V32Stop(v, Status::CLEARDOWN);
    }
}

void V32DataRetrainWait(V32State& v)
{
    if (v.rx.heard.periodic) {
        v.rxChain.Enter(V32DataRemoteRetrain);
    } else if (!v.rx.retrainCondition || V32LevelHeld(v.rx.front)) {
        v.rxChain.Enter(V32DataModeBegin);
    } else if (v.rxChain.symbols >= PERSISTENCE) {
        TraceAllTaps(v);
        v.report.Event(Status::FALLBACK);
        Retrain(v);
    }
}

void StartRenegotiation(V32State& v)
{
    Status reason = Status::FALLFORWARD;
    if (v.requests.cleardown)
        reason = Status::CLEARDOWN_INITIATED;
    else if (std::exchange(v.requests.renegotiation, false))
        reason = Status::RENEGOTIATION;
    v.offerWord = V32PermittedRateWord(v, v.localRateWord, v.rx.mse);
    v.scanner = {};
    v.rxChain.Enter(V32RenegAwaitTone);
    v.txChain.Enter(V32RenegSendTone);
    v.report.Event(reason);
    v.report.Switch(Circuit::CTS, false);
}

void V32DataRenegotiate(V32State& v)
{
    const bool good = std::exchange(v.rx.rateUpCondition, false);
    if (v.rx.heard.periodic)
        v.rxChain.Enter(V32DataRemoteRetrain);
    else if (v.requests.renegotiation || v.requests.cleardown || (good && v.rxChain.symbols >= PERSISTENCE))
        StartRenegotiation(v);
    else if (!good)
        v.rxChain.Enter(V32DataModeBegin);
}

/// Keeps an offer ready for the far modem's renegotiation: every rate that either of two reviews has permitted.
void ReviewRates(V32State& v)
{
    const RateWord permitted = V32PermittedRateWord(v, v.localRateWord, v.rx.mse);
    v.offerWord = std::exchange(v.lastPermittedWord, permitted) | permitted;
}

/// Errors twice the fallback's limit: the decisions are no longer the far modem's data, which no hold-off can wait out.
bool ReceptionLost(const V32Receiver& rx)
{
    return rx.mse >> 16 > 2 * rx.retrainThreshold;
}

/// Counts down, and answers whether the time had already run out.
bool Expired(int32_t& holdoff)
{
    if (holdoff == 0)
        return true;
    --holdoff;
    return false;
}

bool CouldGoFaster(const V32State& v)
{
    const V32Mode rate = v.rx.decoder.mode;
    return v.options.autoRateChange && rate != V32RateWordToCode(v.localRateWord) && rate != v.remoteMaxRate;
}

// Of several things that call for another state, the last one wins.
void V32DataModeBegin(V32State& v)
{
    V32Receiver& rx = v.rx;
    if (v.txChain.symbols >= REPORT_PERIOD) {
        v.txChain.symbols = 0;
        V32ReportSnr(v);
        V32ReportTimingOffset(v);
        V32ReportFrequencyOffset(v);
    }
    if (v.requests.retrain)
        return Retrain(v);
    if (v.requests.renegotiation || v.requests.cleardown)
        v.rxChain.Continue(V32DataRenegotiate);
    if (!rx.front.energyPresent) {
        v.rxChain.Enter(V32DataNoEnergy);
        return v.report.Event(Status::CARRIER_LOST);
    }

    if (v.rxChain.symbols >= REVIEW_PERIOD) {
        v.rxChain.symbols = 0;
        ReviewRates(v);
        V32StepTapsTowardZero(rx.eq);
    }
    if (rx.heard.periodic)
        v.rxChain.Enter(V32DataRemoteRetrain);
    if ((Expired(v.retrainHoldoff) || ReceptionLost(rx)) && rx.retrainCondition && v.options.autoRetrain &&
        !V32LevelHeld(rx.front))
        v.rxChain.Enter(V32DataRetrainWait);
    if (Expired(v.rateHoldoff) && CouldGoFaster(v) && std::exchange(rx.rateUpCondition, false))
        v.rxChain.Enter(V32DataRenegotiate);
}

} // namespace

void V32EnterDataMode(V32State& v)
{
    v.txFillMode = v.rxScanMode = false;
    v.retrainHoldoff = v.rateHoldoff = FIRST_HOLDOFF;
    v.rx.retrainCondition = v.rx.rateUpCondition = false;
    v.lastPermittedWord = v.offerWord;
    v.rxChain.Enter(V32DataModeBegin);
    v.txChain.Enter(nullptr);
    TraceAllTaps(v);
    v.report.Switch(Circuit::CTS, true);
    v.report.Switch(Circuit::DCD, true);
    v.report.Event(Status::RX_DATA_MODE);
    v.report.Event(Status::TX_DATA_MODE);
}
