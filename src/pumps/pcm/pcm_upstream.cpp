// The states that belong to a PCM upstream (V.92 clauses 9.5.2, 9.6.2, 9.8.2 and 9.9.2): what the transmitter sends,
// and the exchange of SUVu and CPu for SUVd and CPd. The transmit chain counts samples, 48 to a tick.
#include "pumps/pcm/control.h"

#include "base/core.h"
#include "pumps/pcm/front_end.h"
#include "pumps/pcm/receiver.h"

namespace {

constexpr int SECOND = CODEC_RATE_HZ;

// The periodic signals, 24 symbols of two bits at a time.
constexpr std::array<uint8_t, 6> RU{0x95, 0x5A, 0xA9, 0x95, 0x5A, 0xA9};
constexpr std::array<uint8_t, 6> RU_BAR{0x6A, 0xA5, 0x56, 0x6A, 0xA5, 0x56};
constexpr std::array<uint8_t, 6> SU{0x91, 0x18, 0x89, 0x91, 0x18, 0x89};
constexpr std::array<uint8_t, 12> SU_THEN_SU_BAR{0x91, 0x18, 0x89, 0x91, 0x18, 0x89,
                                                 0x62, 0x24, 0x46, 0x62, 0x24, 0x46};
constexpr std::array<uint8_t, MAX_UPSTREAM_FRAME_BITS / 8> ZEROS{};
constexpr std::array<uint8_t, MAX_UPSTREAM_FRAME_BITS / 8> ONES{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

constexpr int RU_SYMBOLS = 384;
constexpr int RU_BAR_SYMBOLS = 24;
constexpr int SU_SYMBOLS = 144;
constexpr int LAST_TRN1U_SYMBOLS = 2040;
constexpr int RENEGOTIATION_TRN2U_SYMBOLS = 13000;
constexpr int SILENT_ROUND_SYMBOLS = 3984;
/// Two frames of data, then RM and RM'.
constexpr int SIGN_SEQUENCE_SYMBOLS = 432;
constexpr uint16_t HALF_A_SYMBOL = 0x8000;

/// SUVd up to the end of its CRC.
constexpr int SUV_BITS = 51;
/// In SUVu: the prefilter's output has not been measured.
constexpr int LEVEL_UNKNOWN = 16;

V34BitSource& Bits(PcmPumpState& p)
{
    return p.transmitter.bits;
}

bool NothingQueued(const PcmPumpState& p)
{
    return p.transmitter.bits.queuedBits == 0;
}

void Silence(PcmPumpState& p)
{
    PcmUpstreamReset(p.upstream);
}

void Repeat(PcmPumpState& p, ConstBytes pattern)
{
    V34TxLoadPattern(Bits(p), 8 * Count(pattern), pattern);
}

/// Begins half a tick late, so that a reversal of 24 symbols will end with a tick.
void BeginPeriodic(PcmPumpState& p, const UpstreamAlphabet& alphabet, ConstBytes pattern)
{
    V34TxResetBitSource(Bits(p));
    Repeat(p, std::span{ZEROS}.first(1));
    V34TxQueueSequenceAligned(Bits(p), 8 * Count(pattern), pattern);
    PcmSetUpstreamAlphabet(p.upstream, alphabet);
}

void SendOnes(PcmPumpState& p, const UpstreamAlphabet& alphabet)
{
    V34TxEnableScrambler(Bits(p));
    V34TxLoadPattern(Bits(p), UPSTREAM_FRAME_SYMBOLS, ONES);
    PcmSetUpstreamAlphabet(p.upstream, alphabet);
}

void SendTrn2u(PcmPumpState& p, uint32_t eightLevelsFlag, int symbols)
{
    SendOnes(p, p.jpCopy.Has(eightLevelsFlag) ? UPSTREAM_8_LEVELS : UPSTREAM_4_LEVELS);
    p.tx.Enter(PcmChooseRate, symbols);
}

void V92SendParameterFrame(PcmPumpState& p, const PcmFrame& frame, FrameStart start)
{
    PcmSendFrame(p, frame.Body(), PcmGetUpstreamRate(p.upstream), start);
    if (&frame != &p.ja)
        DpReportTrainingData(Training::SUVU_CPU_SENT, frame.bytes.data());
}

// Phase 3.

void SendTrn1u(PcmPumpState& p)
{
    if (!p.tx.Expired() || p.rx.handler)
        return;
    p.upstream.differentialOn = true;
    V92CopyPhase2Block(p.downstream.dil.descriptor, p.localUpstreamRates, p.ja);
    V92SendParameterFrame(p, p.ja, FrameStart::AT_ONCE);
    PcmAwaitSd(p, p.call.rtdSamples + 2 * SECOND);
}

void BeginTrn1u(PcmPumpState& p)
{
    SendOnes(p, UPSTREAM_2_LEVELS);
    PcmStartEchoTraining(p);
    p.tx.Enter(SendTrn1u, SECOND);
}

void EndRu(PcmPumpState& p)
{
    if (p.tx.count < RU_SYMBOLS)
        return;
    V34TxQueueSequenceAligned(Bits(p), 8 * Count(RU_BAR), RU_BAR);
    p.tx.Enter(BeginTrn1u);
}

void V92Ph3Begin(PcmPumpState& p)
{
    if (!p.tx.Expired())
        return;
    PcmFrontEnd().interpolateEchoReference = p.Has(PcmOption::IEEC);
    BeginPeriodic(p, UPSTREAM_RU, RU);
    p.tx.Enter(EndRu);
}

// Su shows the digital modem where its codec samples the upstream, and Jp tells this modem how far to move it.

void LastTrn1u(PcmPumpState& p)
{
    if (p.tx.Expired())
        p.tx.handler = nullptr;
}

void ShiftAndTrain(PcmPumpState& p)
{
    SendOnes(p, UPSTREAM_2_LEVELS);
    PcmSetUpstreamTimingStep(p.interpolator, static_cast<uint16_t>(p.jpCopy.Get(Jp::SAMPLING_SHIFT)));
    p.tx.Enter(LastTrn1u, LAST_TRN1U_SYMBOLS);
}

void AcknowledgeJp(PcmPumpState& p)
{
    Repeat(p, SU_THEN_SU_BAR);
    p.tx.Enter(ShiftAndTrain);
}

void JpWait(PcmPumpState& p)
{
    if (p.flags.frameReceived && p.longFrame.Has(Jp::IDENTIFIER)) {
        p.jpCopy = p.longFrame;
        DpReportTrainingData(Training::JP_DETECTED, p.jpCopy.bytes.data());
        PcmAwaitJdPrime(p);
        p.tx.Enter(AcknowledgeJp);
    } else if (p.tx.Expired()) {
        PcmRaiseException(p, Exception::V92_NO_JP);
    }
}

void SendShiftedSu(PcmPumpState& p)
{
    Repeat(p, SU);
    PcmSetUpstreamTimingStep(p.interpolator, HALF_A_SYMBOL);
    p.tx.handler = JpWait;
}

void ReverseSu(PcmPumpState& p)
{
    if (p.tx.count < SU_SYMBOLS)
        return;
    Repeat(p, SU_THEN_SU_BAR);
    p.flags.frameReceived = false;
    p.tx.Enter(SendShiftedSu, 4 * SECOND);
}

void AnswerJd(PcmPumpState& p)
{
    constexpr int EXTRA_DELAY = 32;
    // From now on the upstream follows the receiver's clock, which the equaliser must not be left to stand in for.
    PcmFindPeakTap(true);
    BeginPeriodic(p, UPSTREAM_SU, SU);
    PcmResetUpstreamInterpolator(p.interpolator, EXTRA_DELAY);
    p.rx.handler = nullptr;
    p.tx.Enter(ReverseSu);
}

// Phase 4.

void SendCpt(PcmPumpState& p)
{
    constexpr int FILLER_BITS = 36;
    if (p.tx.handler)
        return;
    PcmAwaitR(p, p.call.rtdSamples + 2 * SECOND);
    p.upstream.differentialOn = true;

    // E1u must end with a tick. Behind an even number of upstream frames it never would, unless three more go first.
    V92SendParameterFrame(p, p.cptFrame, FrameStart::AT_ONCE);
    if (Bits(p).patternBits / UPSTREAM_FRAME_SYMBOLS % 2 == 0) {
        V34TxLoadPattern(Bits(p), FILLER_BITS, ONES);
        p.upstream.differentialCount = FILLER_BITS;
        PcmSendFrame(p, p.cptFrame.Body(), UPSTREAM_FRAME_SYMBOLS, FrameStart::AFTER_PERIOD);
    }
    CoreTrace(Trace::CP_FRAME, p.cptFrame.Body());
}

void BeginPhase4(PcmPumpState& p)
{
    p.rx.handler = SendCpt;
}

void BeginTrn2u(PcmPumpState& p)
{
    if (p.flags.sequenceDone)
        SendTrn2u(p, Jp::TRAIN_8_LEVELS, 2 * SECOND);
}

void SendE1u(PcmPumpState& p)
{
    if (!NothingQueued(p))
        return;
    p.flags.sequenceDone = false;
    V34TxQueueSequenceAligned(Bits(p), UPSTREAM_FRAME_SYMBOLS, ZEROS);
    p.tx.Enter(BeginTrn2u);
}

void BeginSuvu(PcmPumpState& p)
{
    p.cpFrame.Acknowledge(false);
    p.suvFrame = V92SetFrameRateField(LEVEL_UNKNOWN);
    V92SendParameterFrame(p, p.suvFrame, FrameStart::AT_ONCE);
    p.tx.Enter(nullptr);
}

void EndB1u(PcmPumpState& p)
{
    if (p.tx.count < B1U_SYMBOLS)
        return;
    V34TxSelectDataSource(Bits(p), false);
    p.tx.Enter(nullptr);
    DpSendTrainingEvent(Training::PCM_PHASE4_FINISHED);
    DpSendEvent(Status::TX_DATA_MODE, p.receiverMode.reduced);
}

void BeginB1u(PcmPumpState& p)
{
    p.flags.fastExchangeRequest = false;
    DpSendEvent(Status::TX_RATE, RATE_PCM | Bit(p.longFrame.Get(CPD_RATE) - 1));
    PcmStartUpstreamData(p.upstream, p.upstreamParameters);
    V34TxLoadPattern(Bits(p), PcmGetUpstreamRate(p.upstream), ONES);
    p.tx.Enter(EndB1u);
}

void EndSilentRound(PcmPumpState& p)
{
    if (p.tx.Expired())
        BeginSuvu(p);
}

void BeginSilentRound(PcmPumpState& p)
{
    V34TxLoadPattern(Bits(p), UPSTREAM_FRAME_SYMBOLS, ONES);
    p.tx.Enter(EndSilentRound, SILENT_ROUND_SYMBOLS);
}

/// Cuts the tick short in which E2u ends, since the next symbol is of another kind.
void EndE2u(PcmPumpState& p)
{
    const int left = p.tx.deadline - p.tx.count;
    if (left > BLOCK_SAMPLES)
        return;
    p.upstream.pendingCount = left;
    if (p.shortFrame.Has(Suv::SILENT_ROUND))
        p.tx.Enter(BeginSilentRound);
    else
        p.tx.Enter(BeginB1u);
}

void SendE2u(PcmPumpState& p)
{
    if (!NothingQueued(p))
        return;
    V34BitSource& bits = Bits(p);
    const int frameBits = PcmGetUpstreamRate(p.upstream);
    const int framesBefore = (bits.patternBits - bits.patternPosition) / frameBits;
    V34TxQueueSequence(bits, frameBits, ZEROS);
    p.tx.Enter(EndE2u, (framesBefore + 1) * UPSTREAM_FRAME_SYMBOLS + p.longFrame.Has(CPD_EXTEND_E));
    EndE2u(p);
}

void ResendCpu(PcmPumpState& p)
{
    if (!p.tx.Expired())
        return;
    V92SendParameterFrame(p, p.cpFrame, FrameStart::AFTER_PERIOD);
    p.tx.Enter(nullptr);
}

void TimeCpu(PcmPumpState& p)
{
    if (NothingQueued(p))
        p.tx.Enter(ResendCpu, p.call.rtdSamples + 2 * SECOND);
}

void FollowCpuWithSuvu(PcmPumpState& p)
{
    if (!NothingQueued(p))
        return;
    V92SendParameterFrame(p, p.suvFrame, FrameStart::AFTER_PERIOD);
    p.tx.Enter(TimeCpu);
}

void SuvdWait(PcmPumpState& p);

void ListenForFrames(PcmPumpState& p)
{
    p.flags.frameReceived = p.flags.shortFrameReceived = p.flags.primeReceived = false;
    p.upstreamParsingOn = true;
    PcmArmVariableFrameDetector(p.downstream.sink, p.frameBuffer);
}

void GiveUp(PcmPumpState& p, Exception condition)
{
    if (p.flags.cleardownRequest)
        PcmCleardown(p, Status::CLEARDOWN);
    else
        PcmRaiseException(p, condition);
}

/// The far end has been silent so that this modem could hear its own echo, and now starts the exchange again.
template <bool RSeen>
void RepeatedRWait(PcmPumpState& p)
{
    if (p.seen.rSeen && !RSeen) {
        DpSendTrainingEvent(Training::R_DETECTED);
        p.rx.handler = RepeatedRWait<true>;
    }
    if (p.seen.rBarSeen) {
        DpSendTrainingEvent(Training::R_BAR_DETECTED);
        PcmRestartDecoder(p, p.cptFrame, p.flags.rBarAlignment, false);
        ListenForFrames(p);
        p.rx.Enter(SuvdWait);
        if (p.tx.handler == EndSilentRound)
            BeginSuvu(p);
    } else if (p.rx.Expired() && !PcmCheckCleardownCp(p)) {
        PcmRaiseException(p, Exception::V92_NO_REPEATED_R);
    }
}

void EdWait(PcmPumpState& p)
{
    if (!p.flags.endSeen) {
        if (p.rx.Expired() && !PcmCheckCleardownCp(p))
            PcmRaiseException(p, Exception::V92_NO_E);
        return;
    }
    DpSendTrainingEvent(Training::E_DETECTED);
    if (!p.shortFrame.Has(Suv::SILENT_ROUND))
        return PcmStartRxDataMode(p);

    // Only the armed decoder looks for R.
    const int framesAfter = p.flags.endAlignment / p.downstream.decoder.demapper.FrameBits();
    V34RxResetBitSink(p.downstream.sink);
    PcmDisableRxTracking();
    PcmRestartDecoder(p, p.cptFrame, framesAfter * PCM_INTERVALS, true);
    p.rx.Enter(RepeatedRWait<false>);
}

void SuvdPrimeWait(PcmPumpState& p)
{
    if (!p.flags.primeReceived && !p.flags.endSeen) {
        if (p.rx.Expired())
            GiveUp(p, Exception::V92_NO_SUVD_PRIME);
        return;
    }
    if (PcmCheckCleardownCp(p))
        return;
    if (p.flags.primeReceived)
        DpReportTrainingData(Training::SUVD_CPD_DETECTED, p.shortFrame.bytes.data());
    p.tx.Enter(SendE2u);
    p.rx.handler = EdWait;
    EdWait(p);
}

void AcknowledgeWith(PcmPumpState& p, PcmFrame& frame)
{
    frame.Acknowledge(true);
    V92SendParameterFrame(p, frame, FrameStart::AFTER_PERIOD);
    p.tx.Enter(nullptr);
    PcmAwaitEd(p, SUV_BITS);
    p.rx.Enter(SuvdPrimeWait, SECOND);
}

void CpdWait(PcmPumpState& p)
{
    PcmTrackTrn2d(p);
    if (p.flags.frameReceived) {
        PcmReportSnr();
        PcmReportTiming();
        DpReportTrainingData(Training::SUVD_CPD_DETECTED, p.longFrame.bytes.data());
        const bool sendingSuvu = p.tx.handler == TimeCpu || p.tx.handler == ResendCpu;
        AcknowledgeWith(p, sendingSuvu ? p.suvFrame : p.cpFrame);
    } else if (p.rx.Expired()) {
        GiveUp(p, Exception::V92_NO_CPD);
    }
}

void SuvdWait(PcmPumpState& p)
{
    PcmTrackTrn2d(p);
    if (!p.flags.shortFrameReceived || !NothingQueued(p) || p.tx.handler) {
        if (p.rx.Expired())
            GiveUp(p, Exception::V92_NO_CPD);
        return;
    }
    PcmReportSnr();
    DpReportTrainingData(Training::SUVD_CPD_DETECTED, p.shortFrame.bytes.data());
    if (p.shortFrame.Has(Suv::SILENT_ROUND))
        return AcknowledgeWith(p, p.suvFrame);
    V92SendParameterFrame(p, p.cpFrame, FrameStart::AFTER_PERIOD);
    p.tx.Enter(FollowCpuWithSuvu);
    p.rx.handler = CpdWait;
}

void SendSuvu(PcmPumpState& p)
{
    PcmTrackTrn2d(p);
    if (!p.rx.Expired() || p.tx.handler)
        return;
    BeginSuvu(p);
    ListenForFrames(p);
    p.rx.handler = SuvdWait;
    p.rx.deadline = p.call.rtdSamples + 10 * SECOND;
}

// Renegotiation and the fast exchange, which keeps the data modes running and only swaps parameters.

void RetrainOnOnes(PcmPumpState& p)
{
    SendTrn2u(p, Jp::RENEGOTIATE_8_LEVELS, RENEGOTIATION_TRN2U_SYMBOLS);
}

void EndRenegotiationRu(PcmPumpState& p)
{
    if (p.tx.count < RU_SYMBOLS)
        return;
    Repeat(p, RU_BAR);
    p.upstream.pendingCount = RU_BAR_SYMBOLS;
    p.tx.Enter(RetrainOnOnes);
}

void Renegotiate(PcmPumpState& p)
{
    PcmArmRemoteRetrain(p, false);
    V34TxResetBitSource(Bits(p));
    Repeat(p, RU);
    PcmUpstreamReset(p.upstream);
    PcmSetUpstreamAlphabet(p.upstream, UPSTREAM_RU);
    p.tx.Enter(EndRenegotiationRu);
}

void EndSignSequence(PcmPumpState& p)
{
    if (p.tx.count <= SIGN_SEQUENCE_SYMBOLS)
        return;
    V34TxResetBitSource(Bits(p));
    BeginSuvu(p);
}

void RfBarWait(PcmPumpState& p)
{
    if (p.rx.Expired())
        return PcmRaiseException(p, Exception::V92_FAST_EXCHANGE_TIMEOUT);
    if (p.seen.rSeen) {
        DpSendEvent(Status::REMOTE_RENEGOTIATION);
        return p.rx.Enter(PcmRenegotiationStart);
    }
    if (p.seen.rfSeen)
        DpSendTrainingEvent(Training::RF_DETECTED);
    if (!p.seen.rfBarSeen)
        return;
    DpSendTrainingEvent(Training::RF_BAR_DETECTED);
    PcmArmRemoteRetrain(p, true);
    PcmRestartDecoder(p, p.cpFrame, p.flags.rfBarAlignment, false);
    V34RxResetBitSink(p.downstream.sink);
    ListenForFrames(p);
    p.rx.Enter(SuvdWait, p.call.rtdSamples + 5 * SECOND);
}

} // namespace

const PcmVariant PCM_UPSTREAM_VARIANT{
    .pcmUpstream = true,
    .silence = Silence,
    .beginPhase3 = V92Ph3Begin,
    .beginAfterMs = 50,
    .answerJd = AnswerJd,
    .beginPhase4 = BeginPhase4,
    .sendParameters = SendSuvu,
    .renegotiate = Renegotiate,
    .echoTooStrong = Exception::V92_NO_SD,
    .noSd = Exception::V92_NO_SD,
    .lowSnr = Exception::V92_NO_JD,
    .noJd = Exception::V92_NO_JD,
    .noJdPrime = Exception::V92_NO_JD_PRIME,
    .noTrainingConstellation = Exception::V92_NO_R,
    .noR = Exception::V92_NO_R,
    .noUsableRate = Exception::V92_NO_USABLE_RATE,
    .retrain = Exception::V92_RETRAIN,
    .remoteRetrain = Exception::V92_REMOTE_RETRAIN,
    .renegotiationTimeout = Exception::V92_NO_R,
};

void V92AnswerR(PcmPumpState& p)
{
    p.tx.Enter(SendE1u);
}

void V92FastExchange(PcmPumpState& p)
{
    p.flags.fastExchangeRequest = false;
    PcmArmRemoteRetrain(p, false);
    PcmStartUpstreamSignSequence(p.upstream);
    p.tx.Enter(EndSignSequence);
    PcmDisableRxTracking();
    V34RxResetBitSink(p.downstream.sink);
    p.rx.Enter(RfBarWait, p.call.rtdSamples + SECOND / 2);
}
