// The states that belong to a V.34 upstream (V.90 clauses 9.3.2, 9.4.2 and 9.6.2): what the transmitter sends, and the
// exchange of CP for MP. The transmit chain counts symbols.
#include "pumps/pcm/control.h"

#include "base/core.h"
#include "pumps/pcm/front_end.h"
#include "pumps/pcm/receiver.h"
#include "pumps/v34/rate_table.h"

namespace {

constexpr int SECOND = CODEC_RATE_HZ;

/// Up to the end of the CRC.
constexpr int MP_BITS[] = {85, 187};
/// The highest data-rate index of each symbol rate.
constexpr std::array<int, V34_SYMBOL_RATES> TOP_RATE_INDEX{9, 11, 11, 12, 13, 14};

int Tenths(const PcmPumpState& p, int tenths)
{
    return p.call.symbolRate * tenths / 10;
}

int BitsPerSymbol(const PcmPumpState& p)
{
    return p.transmitter.mapper.constellation->bitsPerSymbol;
}

void Silence(PcmPumpState& p)
{
    V34TxSelectTrainingSymbols(p.transmitter);
}

void SendS(PcmPumpState& p)
{
    V34Transmitter& tx = p.transmitter;
    V34TxResetBitSource(tx.bits);
    V34TxLoadPattern(tx.bits, PATTERN_S);
    V34TxSelectTrainingSymbols(tx);
    V34TxUseTwoPointTraining(tx.mapper);
    V34TxEnableModulator(tx);
    tx.outputEnabled = true;
}

/// A state that turns S into S-bar at its deadline.
template <PcmStateHandler AfterSBar, bool RaisesDsr = false>
void EndS(PcmPumpState& p)
{
    if (!p.tx.Expired())
        return;
    V34TxLoadPattern(p.transmitter.bits, PATTERN_S_BAR);
    if (RaisesDsr)
        DpReportCircuit(Circuit::DSR, true);
    static_assert(S_BAR_SYMBOLS == V34_BATCH_SYMBOLS);
    p.tx.Enter(AfterSBar);
}

void SendOnes(PcmPumpState& p, bool sixteenPoints)
{
    V34Transmitter& tx = p.transmitter;
    V34TxEnableScrambler(tx.bits);
    V34TxLoadPattern(tx.bits, PATTERN_TRN);
    (sixteenPoints ? V34TxUseFourPointTraining : V34TxUseTwoPointTraining)(tx.mapper);
}

void V90SendParameterFrame(PcmPumpState& p, const PcmFrame& frame)
{
    PcmSendFrame(p, frame.Body(), BitsPerSymbol(p), FrameStart::AFTER_PERIOD);
}

/// Puts zeros first, so many that two frames and E will end with a batch of symbols.
void SendWithLeadIn(PcmPumpState& p, const PcmFrame& frame)
{
    V34BitSource& bits = p.transmitter.bits;
    V90SendParameterFrame(p, frame);
    const int batchBits = V34_BATCH_SYMBOLS * BitsPerSymbol(p);
    V34TxLoadPattern(bits, batchBits - (2 * bits.queuedBits + E_BITS) % batchBits, std::array<uint8_t, 8>{});
    V90SendParameterFrame(p, frame);
}

// Phase 3.

bool JaStartsChecked(const PcmPumpState& p)
{
    return PcmOption::SHAPING_BITS.Of(p.call.parameters.callFunction) != 0;
}

void SendTrn(PcmPumpState& p)
{
    if (!p.tx.Expired() || p.rx.handler)
        return;
    V34TxEnableTrainingHook(p.transmitter.mapper);
    V90CopyPhase2Block(p.downstream.dil.descriptor, p.ja);
    if (JaStartsChecked(p))
        V90AppendCheckWord(p.ja);
    V90SendParameterFrame(p, p.ja);

    const int jaSamples = (p.ja.length + 4) / 2 * (FRAME_WORD_BITS * SECOND / 2) / p.call.symbolRate;
    PcmAwaitSd(p, jaSamples + p.call.rtdSamples + SECOND);
}

void SendPp(PcmPumpState& p)
{
    if (p.tx.count < PP_SYMBOLS)
        return;
    SendOnes(p, false);
    p.tx.Enter(SendTrn, Tenths(p, PcmStoredEchoTapsUsable() ? 5 : 25));
}

void BeginPp(PcmPumpState& p)
{
    V34TxLoadPattern(p.transmitter.bits, 8 * Count(PATTERN_PP), PATTERN_PP);
    V34TxUseFourPointTrainingB(p.transmitter.mapper);
    PcmStartEchoTraining(p);
    p.tx.Enter(SendPp);
}

void V90Ph3Begin(PcmPumpState& p)
{
    if (!p.tx.Expired())
        return;
    PcmFrontEnd().interpolateEchoReference = p.Has(PcmOption::IEEC);
    SendS(p);
    p.tx.Enter(EndS<BeginPp>, S_SYMBOLS);
}

void SitOutDil(PcmPumpState& p)
{
    if (p.profile.trnAfterSBar)
        SendOnes(p, p.jdCopy.Has(Jd::TRAIN_16_POINTS));
    else
        Silence(p);
    p.tx.Enter(nullptr);
}

void AskForJdPrime(PcmPumpState& p)
{
    SendS(p);
    // S goes on until Jd' has come, unless that is not to be waited for or has come already.
    const bool ends = p.profile.earlySBar || p.flags.jdPrimeSeen;
    p.tx.Enter(ends ? EndS<SitOutDil, true> : nullptr, S_SYMBOLS);
}

void AnswerJd(PcmPumpState& p)
{
    if (PcmHighPassedInterface())
        PcmDisableRxTracking();
    PcmAwaitJdPrime(p);
    p.tx.Enter(AskForJdPrime);
}

// Phase 4.

void SendCpt(PcmPumpState& p)
{
    V34Transmitter& tx = p.transmitter;
    V34TxEnableScrambler(tx.bits);
    V34TxEnableTrainingHook(tx.mapper);
    if (p.jdCopy.Has(Jd::TRAIN_16_POINTS))
        V34TxUseFourPointTraining(tx.mapper);
    DpSendTrainingEvent(Training::PCM_PHASE3_FINISHED);
    DpSendTrainingEvent(Training::PCM_PHASE4_STARTED);
    // Jd came in through the same parser, and is no MP whose precoding could stay in force.
    p.mp = {};

    CoreTrace(Trace::CP_FRAME, p.cptFrame.Body());
    V90SendParameterFrame(p, p.cptFrame);
    DpReportTrainingData(Training::CPT_SENT, p.cptFrame.bytes.data());
    PcmAwaitR(p, p.call.rtdSamples + 5 * SECOND);
    p.tx.Enter(nullptr);
}

void EndDil(PcmPumpState& p)
{
    if (!p.tx.Expired())
        return;
    SendS(p);
    p.tx.Enter(EndS<SendCpt, true>, S_SYMBOLS);
}

void BeginPhase4(PcmPumpState& p)
{
    p.rx.handler = nullptr;
    p.tx.Enter(EndDil, p.profile.delayedPhase4 ? p.call.symbolRate / 4 : 0);
}

void SendOnesWhileMeasuring(PcmPumpState& p)
{
    V34TxQueueSequence(p.transmitter.bits, 16, PATTERN_E);
    p.tx.Enter(PcmChooseRate, Tenths(p, 15));
}

int RemoteTopRate(const V34Mp& mp)
{
    return mp.Get(MpField::ANSWER_TO_CALL_RATE);
}

/// The highest index not above `limit` that is in `rates`, or 0.
int HighestRate(RateMask rates, int limit)
{
    while (limit > 0 && !(rates & V34RateBit(limit)))
        --limit;
    return limit;
}

int LocalTopRate(const PcmPumpState& p)
{
    return HighestRate(V90RemoteUpstreamRates(p.mp) & p.localUpstreamRates, TOP_RATE_INDEX[p.call.symbolRateIndex]);
}

void V90StartTxDataMode(PcmPumpState& p)
{
    if (!p.flags.sequenceDone)
        return;
    const int rateIndex = HighestRate(V90RemoteUpstreamRates(p.mp) & p.localUpstreamRates,
                                      std::min(LocalTopRate(p), RemoteTopRate(p.mp)));
    if (rateIndex == 0)
        return PcmCleardown(p, Status::CLEARDOWN);

    V34Transmitter& tx = p.transmitter;
    V34SetDataBitHandler(tx);
    V34TxSetupDataFrame(tx.encoder, Role::ANSWERING, p.mp.Format(p.call.symbolRateIndex, rateIndex));
    V34TxResetBitSource(tx.bits);
    V34TxSelectDataSource(tx.bits, false);
    p.tx.Enter(nullptr);

    DpSendTrainingEvent(Training::PCM_PHASE4_FINISHED);
    DpSendEvent(Status::TX_DATA_MODE, p.receiverMode.reduced);
    DpSendEvent(Status::TX_RATE, V34RateBit(rateIndex));
    DpReportTrainingData(Training::ENCODER_PARAMETERS, &tx.encoder.frame);
}

void SendE(PcmPumpState& p)
{
    if (p.transmitter.bits.queuedBits != 0)
        return;
    DpSendTrainingEvent(Training::MAX_LOCAL_TX_RATE, LocalTopRate(p));
    DpSendTrainingEvent(Training::MAX_REMOTE_RX_RATE, RemoteTopRate(p.mp));
    p.flags.sequenceDone = false;
    V34TxQueueSequenceAligned(p.transmitter.bits, E_BITS, PATTERN_E);
    p.tx.Enter(V90StartTxDataMode);
}

void GiveUpOnMp(PcmPumpState& p)
{
    if (!PcmCheckCleardownCp(p))
        PcmRaiseException(p, p.profile.guess == DigitalModem::OSTREL ? Exception::V90_NO_USABLE_RATE
                                                                     : Exception::V90_NO_MP_PRIME);
}

void EWait(PcmPumpState& p)
{
    if (p.flags.endSeen) {
        DpSendTrainingEvent(Training::E_DETECTED);
        PcmStartRxDataMode(p);
    } else if (p.rx.count >= 5 * p.rx.deadline) {
        GiveUpOnMp(p);
    }
}

void MpPrimeWait(PcmPumpState& p)
{
    PcmTrackTrn2d(p);
    if (!p.flags.primeReceived && !p.flags.endSeen) {
        if (p.rx.Expired())
            GiveUpOnMp(p);
        return;
    }
    if (PcmCheckCleardownCp(p))
        return;
    if (p.flags.primeReceived)
        DpReportTrainingData(Training::MP_PRIME_DETECTED, &p.mp);
    if (!p.profile.eAfterMp)
        p.tx.Enter(SendE);
    p.rx.handler = EWait;
    EWait(p);
}

void MpWait(PcmPumpState& p)
{
    PcmTrackTrn2d(p);
    if (!p.flags.frameReceived) {
        if (p.rx.Expired() && p.flags.cleardownRequest)
            PcmCleardown(p, Status::CLEARDOWN);
        else if (p.rx.Expired())
            PcmRaiseException(p, Exception::V90_NO_MP);
        return;
    }
    DpReportTrainingData(Training::MP_DETECTED, &p.mp);
    PcmReportTiming();
    if (!p.profile.skipCpPrime) {
        p.cpFrame.Acknowledge(true);
        V90SendParameterFrame(p, p.cpFrame);
        DpReportTrainingData(Training::CP_PRIME_SENT, p.cpFrame.bytes.data());
    }
    if (p.profile.eAfterMp)
        p.tx.Enter(SendE);
    PcmAwaitEd(p, MP_BITS[p.mp.Has(MpField::TYPE_1)]);
    p.rx.Enter(MpPrimeWait, SECOND);
}

void SendCp(PcmPumpState& p)
{
    PcmTrackTrn2d(p);
    if (!p.rx.Expired() || p.tx.handler)
        return;
    DpReportTrainingData(Training::CP_SENT, p.cpFrame.bytes.data());
    SendWithLeadIn(p, p.cpFrame);
    p.rx.handler = MpWait;
    p.rx.deadline = p.call.rtdSamples + 4 * SECOND;
}

// Renegotiation.

void RetrainOnOnes(PcmPumpState& p)
{
    PcmArmRemoteRetrain(p, true);
    SendOnes(p, p.jdCopy.Has(Jd::RENEGOTIATE_16_POINTS));
    V34TxEnableTrainingHook(p.transmitter.mapper);
    p.tx.Enter(SendOnesWhileMeasuring);
}

void Renegotiate(PcmPumpState& p)
{
    PcmArmRemoteRetrain(p, false);
    SendS(p);
    p.tx.Enter(EndS<RetrainOnOnes>, S_SYMBOLS);
}

} // namespace

const PcmVariant V34_UPSTREAM_VARIANT{
    .pcmUpstream = false,
    .silence = Silence,
    .beginPhase3 = V90Ph3Begin,
    .beginAfterMs = 51,
    .answerJd = AnswerJd,
    .beginPhase4 = BeginPhase4,
    .sendParameters = SendCp,
    .renegotiate = Renegotiate,
    .echoTooStrong = Exception::V90_ECHO_TOO_STRONG,
    .noSd = Exception::V90_NO_SD,
    .lowSnr = Exception::V90_LOW_SNR,
    .noJd = Exception::V90_NO_JD,
    .noJdPrime = Exception::V90_NO_JD_PRIME,
    .noTrainingConstellation = Exception::V90_NO_USABLE_RATE,
    .noR = Exception::V90_NO_R,
    .noUsableRate = Exception::V90_NO_USABLE_RATE,
    .retrain = Exception::V90_RETRAIN,
    .remoteRetrain = Exception::V90_REMOTE_RETRAIN,
    .renegotiationTimeout = Exception::V90_RENEGOTIATION_TIMEOUT,
};

void V90RepeatJa(PcmPumpState& p)
{
    if (JaStartsChecked(p))
        return;
    V90AppendCheckWord(p.ja);
    V90SendParameterFrame(p, p.ja);
}

void V90AnswerJdPrime(PcmPumpState& p)
{
    if (!p.tx.handler)
        p.tx.Enter(EndS<SitOutDil, true>, 0);
}

void V90AnswerRBar(PcmPumpState& p)
{
    if (!p.tx.handler)
        p.tx.Enter(SendOnesWhileMeasuring);
}

RateMask V90RemoteUpstreamRates(const V34Mp& mp)
{
    return mp.Rates() | (RemoteTopRate(mp) != 0 ? V34RateBit(RemoteTopRate(mp)) : 0);
}
